# Pages rendered and turned by ImageMagick (an outside tool) for the deskew test and comparison.
add_library(magickpages STATIC ${CMAKE_CURRENT_LIST_DIR}/magickpages.cpp ${CMAKE_CURRENT_LIST_DIR}/magickpages.h)
target_include_directories(magickpages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(magickpages PUBLIC Qt6::Core)
