# The answerer that every window test uses for its message boxes and dialogs.
vexa_add_test(TestBoxAnswerer SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBoxAnswerer.cpp
              ${CMAKE_CURRENT_LIST_DIR}/boxanswerer.h LIBS testsupport Qt6::Widgets)
