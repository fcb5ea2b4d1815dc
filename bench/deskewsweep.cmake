# Deskew over hundreds of generated pages through the page list: shares straightened, left alone, turned wrong.
if(NOT TARGET randompages)
  include(${CMAKE_SOURCE_DIR}/tests/support/randompages.cmake)
endif()
add_executable(bench_deskew_sweep ${CMAKE_CURRENT_LIST_DIR}/bench_deskew_sweep.cpp)
target_link_libraries(bench_deskew_sweep PRIVATE randompages installroot Qt6::Gui)
