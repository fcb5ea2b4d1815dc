vexa_add_test(TestImageHelper SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestImageHelper.cpp LIBS imageprcess pagegen
  TIMEOUT 120)
