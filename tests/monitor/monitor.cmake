# Status monitor: code tables, record parsers, workers, window, start at login.
vexa_add_test(TestStatusCodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusCodes.cpp LIBS monitor)
vexa_add_test(TestStatusParsers SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusParsers.cpp LIBS monitor)
