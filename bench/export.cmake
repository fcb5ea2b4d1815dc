# Document export speed against tiffcp, zip -0 and plain JPEG writing.
add_executable(bench_export ${CMAKE_CURRENT_LIST_DIR}/bench_export.cpp)
target_link_libraries(bench_export PRIVATE engine ofd installroot)
