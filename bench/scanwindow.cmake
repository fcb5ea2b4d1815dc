# The scanner window, timed: start-up, GUI stalls during a feeder job,
# teardown, page edits, the thumbnail strip and OCR. Needs the stand-in
# backend of the test support.
if(NOT TARGET pagegen)
  include(${CMAKE_SOURCE_DIR}/tests/support/pagegen.cmake)
endif()
if(TARGET fakesane_fixture AND TARGET client)
  add_executable(bench_scanwindow ${CMAKE_CURRENT_LIST_DIR}/bench_scanwindow.cpp)
  target_link_libraries(bench_scanwindow PRIVATE client installroot fakesane_fixture pagegen Qt6::Test)
  set_target_properties(bench_scanwindow PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
endif()
