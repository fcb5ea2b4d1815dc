# Document export and OCR runner of the page list; they check their output
# with independent readers (libtiff's and poppler's tools, unzip, tesseract).
vexa_add_test(TestOcr SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestOcr.cpp LIBS installroot engine testsupport TIMEOUT 120)
target_compile_definitions(TestOcr PRIVATE OCR_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
vexa_add_test(TestExport SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestExport.cpp LIBS installroot engine testsupport TIMEOUT 120)
