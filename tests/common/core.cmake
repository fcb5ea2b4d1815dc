# The fixtures sit next to this fragment, whichever folder includes it.
set(core_fixtures "${CMAKE_CURRENT_LIST_DIR}/fixtures")
foreach(t TestPrinterList TestNPACmd TestUtilLog)
  vexa_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp LIBS common)
  target_compile_definitions(${t} PRIVATE CORE_FIXTURES_DIR="${core_fixtures}")
endforeach()
