vexa_add_test(TestZip SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestZip.cpp LIBS ofd TIMEOUT 60)
