# The page pipeline, timed: intake and every processing step at 300 and 600 dpi.
if(NOT TARGET pagegen)
  include(${CMAKE_SOURCE_DIR}/tests/support/pagegen.cmake)
endif()
add_executable(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_pipeline.cpp ${CMAKE_CURRENT_LIST_DIR}/childusage.h)
target_link_libraries(bench_pipeline PRIVATE engine installroot pagegen Qt6::Gui)
