# Scanned pages drawn from a seed, and the page list path they are run through.
add_library(randompages STATIC ${CMAKE_CURRENT_LIST_DIR}/randompages.cpp ${CMAKE_CURRENT_LIST_DIR}/randompages.h)
target_include_directories(randompages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Glyph outlines are read with FreeType from the files fontconfig names.
pkg_check_modules(RANDOMPAGES_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(randompages PUBLIC engine Qt6::Gui PRIVATE PkgConfig::RANDOMPAGES_FONTS)
