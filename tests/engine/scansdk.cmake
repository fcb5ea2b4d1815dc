vexa_add_test(TestVexaScanSDK SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestVexaScanSDK.cpp LIBS engine TIMEOUT 120)
add_dependencies(TestVexaScanSDK fakesane fakesane_partial saneshim)
target_compile_definitions(TestVexaScanSDK PRIVATE
  FAKESANE_MODULE="$<TARGET_FILE:fakesane>"
  FAKESANE_PARTIAL_MODULE="$<TARGET_FILE:fakesane_partial>"
  SANESHIM_MODULE="$<TARGET_FILE:saneshim>")
