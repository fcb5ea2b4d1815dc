# The scanner window in-process (offscreen) against the stand-in backend, and
# scanner-app as a process in a private mount namespace.
set(client_test_defs VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
# The tests reach the window's form (ui_mainwindow.h) as the window does, and
# show it in the program's font (vexa_uses_app_font, client.cmake).
function(vexa_client_test name)
  target_compile_definitions(${name} PRIVATE ${client_test_defs})
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/src/client)
  vexa_uses_app_font(${name})
endfunction()

vexa_add_test(TestMainWindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS installroot client fakesane_fixture testsupport TIMEOUT 600)
vexa_client_test(TestMainWindow)

vexa_add_test(TestScanWindowPages SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanWindowPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS installroot client fakesane_fixture testsupport TIMEOUT 600)
vexa_client_test(TestScanWindowPages)

# Every text of the window fits its widget, in English and in Chinese, with
# the program's font and style sheet.
vexa_add_test(TestScanWindowTexts SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanWindowTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS installroot client fakesane_fixture testsupport TIMEOUT 600)
vexa_client_test(TestScanWindowTexts)

vexa_add_test(TestScanWindowChinese SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanWindowChinese.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS installroot client fakesane_fixture testsupport ENV LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)
vexa_client_test(TestScanWindowChinese)

# Scenarios that end the application's event loop: one process each (after
# QCoreApplication::exit every later event loop of a process returns at once).
# Without an argument the binary runs the first scenario.
vexa_add_test(TestScanWindowExit SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanWindowExit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS installroot client fakesane_fixture testsupport TIMEOUT 300)
vexa_client_test(TestScanWindowExit)
get_test_property(TestScanWindowExit ENVIRONMENT client_exit_env)
foreach(scenario aLaterEmptySearchOffersToSaveThenEnds aCloseAfterScanningSavesThenEnds)
  add_test(NAME TestScanWindowExit.${scenario} COMMAND TestScanWindowExit ${scenario})
  set_tests_properties(TestScanWindowExit.${scenario} PROPERTIES ENVIRONMENT "${client_exit_env}" TIMEOUT 300)
endforeach()

vexa_add_test(TestScannerApp SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScannerApp.cpp
  LIBS fakesane_fixture testsupport TIMEOUT 300)
target_compile_definitions(TestScannerApp PRIVATE SCANNER_APP="$<TARGET_FILE:scanner-app>")
add_dependencies(TestScannerApp scanner-app)
