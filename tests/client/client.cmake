# The scanner window's form, catalogue, widgets, progress ticker and units.
set(client_test_env QT_SCALE_FACTOR=1)

# The font scanner-app embeds, as a resource file the tests that show the
# window register at run time (a binary resource: no 16 MB object to compile
# per test). Read through tests/client/appfont.h.
set(app_font_rcc ${CMAKE_CURRENT_BINARY_DIR}/scanner_app_font.rcc)
if(VEXA_CJK_FONT)
  set(app_font_qrc ${CMAKE_CURRENT_BINARY_DIR}/scanner_app_font_tests.qrc)
  file(WRITE ${app_font_qrc}.in
    "<RCC><qresource prefix=\"/font\"><file alias=\"wqy-zenhei.ttc\">${VEXA_CJK_FONT}</file></qresource></RCC>\n")
  configure_file(${app_font_qrc}.in ${app_font_qrc} COPYONLY)
  add_custom_command(OUTPUT ${app_font_rcc}
    COMMAND Qt6::rcc --binary ${app_font_qrc} -o ${app_font_rcc}
    DEPENDS ${app_font_qrc} ${VEXA_CJK_FONT}
    VERBATIM)
  add_custom_target(scanner_app_font_rcc DEPENDS ${app_font_rcc})
endif()
function(vexa_uses_app_font name)
  target_compile_definitions(${name} PRIVATE VEXA_APP_FONT_RCC="${app_font_rcc}")
  if(TARGET scanner_app_font_rcc)
    add_dependencies(${name} scanner_app_font_rcc)
  endif()
endfunction()

vexa_add_test(TestClientForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientForm.cpp LIBS client ENV ${client_test_env})
target_compile_definitions(TestClientForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
# The tests include the forms' generated headers; uic makes them from the forms in src/client.
set_property(TARGET TestClientForm PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
vexa_uses_app_font(TestClientForm)
vexa_add_test(TestPaperUnits SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPaperUnits.cpp LIBS client)
vexa_add_test(TestScanProgress SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanProgress.cpp LIBS client)
vexa_add_test(TestClientCatalogue SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientCatalogue.cpp LIBS client testsupport ENV ${client_test_env})
vexa_add_test(TestClientWidgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestClientWidgets.cpp LIBS client ENV ${client_test_env})
target_compile_definitions(TestClientWidgets PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
set_property(TARGET TestClientWidgets PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
vexa_uses_app_font(TestClientWidgets)
