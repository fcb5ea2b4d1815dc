vexa_add_test(TestUtils SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestUtils.cpp LIBS vexa_utils Qt6::Core testsupport)
