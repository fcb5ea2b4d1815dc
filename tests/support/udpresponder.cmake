# Loopback UDP printer for tests (127.0.0.0/8 only, port 9300).
add_library(udpresponder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/udpresponder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udpresponder.h)
target_include_directories(udpresponder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(udpresponder PUBLIC Qt6::Core Threads::Threads)
