# Deskew on generated pages through the page list: none turned the wrong way.
vexa_add_test(TestDeskewSweep SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestDeskewSweep.cpp LIBS randompages installroot
  TIMEOUT 300)
