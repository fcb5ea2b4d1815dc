# Status monitor: code tables, record parsers, workers, window, start at login.
vexa_add_test(TestStatusCodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusCodes.cpp LIBS monitor)
vexa_add_test(TestStatusParsers SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStatusParsers.cpp LIBS monitor)
vexa_add_test(TestMonitorWorkers SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorWorkers.cpp
              ${CMAKE_CURRENT_LIST_DIR}/monitorrig.h LIBS installroot monitor TIMEOUT 180)
vexa_add_test(TestMonitorCancel SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorCancel.cpp
              LIBS installroot common monitor testsupport TIMEOUT 180)
# The window: one run at the default desktop, one per desktop width of the
# scaling table (a screen's size is fixed for the life of a process).
vexa_add_test(TestMonitorWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorWindow.cpp
              ${CMAKE_CURRENT_LIST_DIR}/offscreendesktop.h LIBS installroot common monitor testsupport TIMEOUT 180)
target_compile_definitions(TestMonitorWindow PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
get_test_property(TestMonitorWindow ENVIRONMENT monitor_window_env)
foreach(desktop 1920x1080 1921x1080 2560x1440 3840x2160)
  add_test(NAME TestMonitorWindowAt${desktop}
           COMMAND TestMonitorWindow --desktop ${desktop} scalesWithTheDesktop)
  set_tests_properties(TestMonitorWindowAt${desktop} PROPERTIES ENVIRONMENT "${monitor_window_env}" TIMEOUT 60)
endforeach()
# Start-up: the checks in the plain run, then one process per scenario that
# ends the event loop.
vexa_add_test(TestMonitorStartup SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMonitorStartup.cpp LIBS installroot monitor testsupport TIMEOUT 60)
foreach(scenario upperCaseHideStartsInTheTrayOnly doubleDashHideShowsTheWindow
                 hideWithoutATrayShowsTheWindow closingWithoutATrayRunsTheExitSequence
                 secondInstanceShowsItsBoxAndReturnsZero)
  add_test(NAME TestMonitorStartup_${scenario} COMMAND TestMonitorStartup ${scenario})
  set_tests_properties(TestMonitorStartup_${scenario} PROPERTIES ENVIRONMENT "${monitor_window_env}" TIMEOUT 60)
endforeach()
vexa_add_test(TestAutostart SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAutostart.cpp LIBS monitor)
target_compile_definitions(TestAutostart PRIVATE
  VEXA_MONITOR_RESOURCES="${PROJECT_SOURCE_DIR}/resources/status-monitor")
