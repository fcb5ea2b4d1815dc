vexa_add_test(TestZip SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestZip.cpp LIBS ofd TIMEOUT 60)
vexa_add_test(TestOfd SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestOfd.cpp LIBS ofd Qt6::Gui TIMEOUT 120)
