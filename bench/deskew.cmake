# Deskew beside `convert -deskew 40%` and `unpaper` on the same tilted page.
if(NOT TARGET magickpages)
  include(${CMAKE_SOURCE_DIR}/tests/support/magickpages.cmake)
endif()
add_executable(bench_deskew ${CMAKE_CURRENT_LIST_DIR}/bench_deskew.cpp)
target_link_libraries(bench_deskew PRIVATE engine imageprcess installroot magickpages)
