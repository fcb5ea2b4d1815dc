# The page pipeline, timed: intake and every processing step at 300 and 600 dpi.
add_executable(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_pipeline.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/pagegen.cpp ${CMAKE_SOURCE_DIR}/tests/support/pagegen.h)
target_include_directories(bench_pipeline PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_pipeline PRIVATE engine Qt6::Gui)
