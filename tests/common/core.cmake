vexa_add_test(TestPrinterList SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPrinterList.cpp LIBS installroot common)
vexa_add_test(TestNPACmd SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestNPACmd.cpp LIBS installroot common testsupport)
vexa_add_test(TestUtilLog SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestUtilLog.cpp LIBS installroot common)
vexa_add_test(TestSaveFile SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSaveFile.cpp LIBS commonbase testsupport)
