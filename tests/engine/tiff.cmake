vexa_add_test(TestTiffHandler SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTiffHandler.cpp LIBS engine Qt6::Gui TIMEOUT 120)
