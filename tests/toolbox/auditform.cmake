# The printer log page against the emulated USB printer.
include(${CMAKE_CURRENT_LIST_DIR}/lz5corpus.cmake)
vexa_add_test(TestAuditForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAuditForm.cpp
              ${CMAKE_CURRENT_LIST_DIR}/toolboxtest.h
              LIBS toolbox usbprinteremu testsupport UMOCKDEV TIMEOUT 180)
target_compile_definitions(TestAuditForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots"
                           VEXA_LZ5_CORPUS_DIR="${VEXA_LZ5_CORPUS_DIR}")
