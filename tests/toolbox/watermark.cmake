# The watermark renderer, its file and the watermark page, on real FreeType
# and a private fontconfig configuration that lists only the wqy and DejaVu
# fonts, so font look-ups do not depend on what else the machine has.
set(watermark_fonts_conf ${CMAKE_CURRENT_BINARY_DIR}/watermark-fonts.conf)
file(WRITE ${watermark_fonts_conf}
"<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">
<fontconfig>
  <dir>/usr/share/fonts/truetype/wqy</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/watermark-fontconfig-cache</cachedir>
</fontconfig>
")
set(watermark_test_env FONTCONFIG_FILE=${watermark_fonts_conf})

vexa_add_test(TestWatermark SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestWatermark.cpp
              LIBS installroot toolbox testsupport ENV ${watermark_test_env} TIMEOUT 120)
vexa_add_test(TestWatermarkForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestWatermarkForm.cpp
              ${CMAKE_CURRENT_LIST_DIR}/toolboxtest.h LIBS installroot toolbox testsupport
              ENV ${watermark_test_env} TIMEOUT 240)
target_compile_definitions(TestWatermarkForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
