vexa_add_test(TestScanToDocument SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanToDocument.cpp
  LIBS engine fakesane_fixture TIMEOUT 120)
