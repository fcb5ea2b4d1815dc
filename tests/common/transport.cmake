# USB transport against the emulated printer, the toolbox page base, UDP.
vexa_add_test(TestUtilLibusb SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestUtilLibusb.cpp
              LIBS common usbprinteremu UMOCKDEV TIMEOUT 120)
vexa_add_test(TestUdp SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestUdp.cpp LIBS common udpresponder TIMEOUT 60)
vexa_add_test(TestBaseForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBaseForm.cpp
              LIBS installroot commonui udpresponder testsupport TIMEOUT 60)
