# The scanned page and the page list.
vexa_add_test(TestScanImage SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanImage.cpp LIBS engine pagegen TIMEOUT 120)
vexa_add_test(TestLibimageprocess SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLibimageprocess.cpp LIBS engine TIMEOUT 120)
