# Status monitor: code tables, record parsers, workers, window, start at login.
vexa_add_test(TestStatusCodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusCodes.cpp LIBS monitor)
vexa_add_test(TestStatusParsers SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusParsers.cpp LIBS monitor)
vexa_add_test(TestMonitorWorkers SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorWorkers.cpp
              ${CMAKE_CURRENT_LIST_DIR}/monitorrig.h LIBS monitor TIMEOUT 180)
vexa_add_test(TestMonitorCancel SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorCancel.cpp
              ${CMAKE_CURRENT_LIST_DIR}/privatecupsd.h LIBS monitor TIMEOUT 180)
