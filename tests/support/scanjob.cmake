# scan-job: a whole scan job on the real engine, for the demo run and
# end-to-end checks in a private install tree.
add_executable(scan-job ${CMAKE_CURRENT_LIST_DIR}/scanjob/scanjob_main.cpp)
target_link_libraries(scan-job PRIVATE engine Qt6::Gui)
set_target_properties(scan-job PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakesane)
