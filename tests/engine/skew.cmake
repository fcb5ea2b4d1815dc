# A failing allocation must come back as null (the estimator then reports failure).
vexa_add_test(TestSkewManager SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSkewManager.cpp LIBS imageprcess engine pagegen
  ENV ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:allocator_may_return_null=1
  TIMEOUT 120)
