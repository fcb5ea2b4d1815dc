# The scanner window's form, catalogue, widgets, progress ticker and units.
set(client_test_env QT_SCALE_FACTOR=1)
vexa_add_test(TestClientForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientForm.cpp LIBS client ENV ${client_test_env})
target_compile_definitions(TestClientForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
# The tests include the forms' generated headers; uic makes them from the forms in src/client.
set_property(TARGET TestClientForm PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
vexa_add_test(TestPaperUnits SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPaperUnits.cpp LIBS client)
vexa_add_test(TestScanProgress SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanProgress.cpp LIBS client)
vexa_add_test(TestClientCatalogue SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientCatalogue.cpp LIBS client ENV ${client_test_env})
vexa_add_test(TestClientWidgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientWidgets.cpp LIBS client ENV ${client_test_env})
target_compile_definitions(TestClientWidgets PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
set_property(TARGET TestClientWidgets PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
