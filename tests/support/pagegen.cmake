# Generated page images (text, photo, margins, specks) for the image tests.
add_library(pagegen STATIC ${CMAKE_CURRENT_LIST_DIR}/pagegen.cpp ${CMAKE_CURRENT_LIST_DIR}/pagegen.h)
target_include_directories(pagegen PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pagegen PUBLIC Qt6::Gui)
