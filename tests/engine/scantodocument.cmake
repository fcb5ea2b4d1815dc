vexa_add_test(TestScanToDocument SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanToDocument.cpp
  LIBS installroot engine scanjob fakesane_fixture testsupport TIMEOUT 120)
