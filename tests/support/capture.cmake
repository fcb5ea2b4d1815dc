# Capture of a test's standard output or error (header only).
add_library(testcapture INTERFACE)
target_include_directories(testcapture INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testcapture INTERFACE Qt6::Core)
