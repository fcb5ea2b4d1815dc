# Emulated USB printers on umockdev; tests that use it run under umockdev-wrapper
# (vexa_add_test(... UMOCKDEV)).
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
add_library(usbprinteremu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/usbprinteremu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usbprinteremu.h)
target_include_directories(usbprinteremu PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(usbprinteremu PUBLIC Qt6::Core PkgConfig::UMOCKDEV ZLIB::ZLIB)
