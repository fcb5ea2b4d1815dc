# Header-only test helpers: output capture and whole-file reads and writes.
add_library(testsupport INTERFACE)
target_include_directories(testsupport INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testsupport INTERFACE Qt6::Core Qt6::Test)
