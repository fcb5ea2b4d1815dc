vexa_add_test(TestInstallRoot SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestInstallRoot.cpp LIBS installroot)
