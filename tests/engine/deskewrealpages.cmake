# Deskew of text, photo and blank pages rendered and turned by ImageMagick.
vexa_add_test(TestDeskewRealPages SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDeskewRealPages.cpp LIBS installroot engine magickpages
  ENV QTEST_FUNCTION_TIMEOUT=900000 TIMEOUT 900)
