# Watermark preview render: time and peak memory of a typical and of the
# largest scheme the watermark page can make.
add_executable(bench_watermark ${CMAKE_CURRENT_LIST_DIR}/bench_watermark.cpp)
target_link_libraries(bench_watermark PRIVATE toolbox)
