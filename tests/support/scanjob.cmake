# scan-job: a whole scan job on the real engine, for the demo run and
# end-to-end checks in a private install tree. The job is a library, so tests
# run it in-process.
add_library(scanjob STATIC ${CMAKE_CURRENT_LIST_DIR}/scanjob/scanjob.cpp ${CMAKE_CURRENT_LIST_DIR}/scanjob/scanjob.h)
target_include_directories(scanjob PUBLIC ${CMAKE_CURRENT_LIST_DIR}/scanjob)
target_link_libraries(scanjob PUBLIC engine Qt6::Gui PRIVATE commonbase installroot)
add_executable(scan-job ${CMAKE_CURRENT_LIST_DIR}/scanjob/scanjob_main.cpp)
target_link_libraries(scan-job PRIVATE scanjob)
set_target_properties(scan-job PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakesane)
