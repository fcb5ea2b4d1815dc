# Timings of the page image routines and the skew estimator on generated A4
# pages, drawn by the page fixture builder of the test suite.
if(NOT TARGET pagegen)
  include(${CMAKE_SOURCE_DIR}/tests/support/pagegen.cmake)
endif()
add_executable(bench_imageroutines ${CMAKE_CURRENT_LIST_DIR}/bench_imageroutines.cpp)
target_link_libraries(bench_imageroutines PRIVATE engine imageprcess pagegen Qt6::Gui)
