# Audit-log store: import and page query speed on a database file.
add_executable(bench_auditlog ${CMAKE_CURRENT_LIST_DIR}/bench_auditlog.cpp)
target_link_libraries(bench_auditlog PRIVATE toolbox installroot)
