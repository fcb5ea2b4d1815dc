# The printer log page against the emulated USB printer.
include(${CMAKE_CURRENT_LIST_DIR}/lz5corpus.cmake)
vexa_add_test(TestAuditForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAuditForm.cpp
              ${CMAKE_CURRENT_LIST_DIR}/toolboxtest.h
              LIBS installroot toolbox usbprinteremu testsupport UMOCKDEV TIMEOUT 180)
target_compile_definitions(TestAuditForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots"
                           VEXA_LZ5_CORPUS_DIR="${VEXA_LZ5_CORPUS_DIR}")
# The pack-status poll's bound takes about a minute: its own entry, so the
# other cases of the page do not wait for it.
get_test_property(TestAuditForm ENVIRONMENT audit_form_env)
add_test(NAME TestAuditFormPollBound
         COMMAND umockdev-wrapper $<TARGET_FILE:TestAuditForm> packingThatNeverEndsGivesUpAfterSixtyPolls)
set_tests_properties(TestAuditFormPollBound PROPERTIES TIMEOUT 150
                     ENVIRONMENT "${audit_form_env};VEXA_AUDIT_POLL_BOUND=1")
