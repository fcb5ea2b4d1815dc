vexa_add_test(TestZip SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestZip.cpp LIBS ofd TIMEOUT 60)
vexa_add_test(TestOfd SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestOfd.cpp LIBS installroot ofd Qt6::Gui TIMEOUT 120)
# The XML helpers are the writer's own; the test reaches them as the writer does.
target_include_directories(TestOfd PRIVATE ${PROJECT_SOURCE_DIR}/src/ofd/Xml)
