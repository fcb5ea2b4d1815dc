# Idle cost of the status monitor: 10 printers whose records do not change.
add_executable(bench_monitor_idle ${CMAKE_CURRENT_LIST_DIR}/bench_monitor_idle.cpp)
target_include_directories(bench_monitor_idle PRIVATE ${PROJECT_SOURCE_DIR}/tests/monitor)
target_link_libraries(bench_monitor_idle PRIVATE monitor installroot)
