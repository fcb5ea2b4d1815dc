vexa_add_test(TestProfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestProfile.cpp LIBS installroot policy testsupport)
target_compile_definitions(TestProfile PRIVATE PROFILE_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
