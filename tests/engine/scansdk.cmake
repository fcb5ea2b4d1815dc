vexa_add_test(TestVexaScanSDK SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestVexaScanSDK.cpp
  LIBS installroot engine fakesane_fixture testsupport TIMEOUT 120)
