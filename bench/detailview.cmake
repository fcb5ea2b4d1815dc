# Paint time of the detail view for A4 pages at 300, 600 and 1200 dpi.
add_executable(bench_detailview ${CMAKE_CURRENT_LIST_DIR}/bench_detailview.cpp)
target_link_libraries(bench_detailview PRIVATE client Qt6::Widgets)
