# The scanned page and the page list.
vexa_add_test(TestScanImage SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanImage.cpp LIBS installroot engine pagegen TIMEOUT 120)
vexa_add_test(TestLibimageprocess SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLibimageprocess.cpp LIBS installroot engine TIMEOUT 120)
