# The toolbox window and its network, security, cleaning and alignment pages.
set(toolbox_test_dir ${CMAKE_CURRENT_LIST_DIR})
function(toolbox_page_test name)
  vexa_add_test(${name} SOURCES ${toolbox_test_dir}/${name}.cpp ${toolbox_test_dir}/toolboxtest.h
                ${ARGN})
  target_link_libraries(${name} PRIVATE testsupport)
  target_compile_definitions(${name} PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endfunction()

toolbox_page_test(TestToolboxWindow LIBS installroot toolbox TIMEOUT 60)
toolbox_page_test(TestNetExchange LIBS installroot toolbox TIMEOUT 60)
toolbox_page_test(TestNetForm LIBS installroot toolbox usbprinteremu UMOCKDEV TIMEOUT 120)
toolbox_page_test(TestNetSecurityForm LIBS installroot toolbox usbprinteremu ZLIB::ZLIB UMOCKDEV TIMEOUT 120)
toolbox_page_test(TestCleanAlignment LIBS installroot toolbox usbprinteremu udpresponder UMOCKDEV TIMEOUT 120)
