# The scanned page and the page list.
vexa_add_test(TestScanImage SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestScanImage.cpp LIBS installroot engine pagegen TIMEOUT 120)
vexa_add_test(TestLibimageprocess SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLibimageprocess.cpp LIBS installroot engine TIMEOUT 120)
# The pipeline's output bytes for fixed generated pages.
vexa_add_test(TestPipelineOutput SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestPipelineOutput.cpp LIBS installroot engine pagegen TIMEOUT 300)
