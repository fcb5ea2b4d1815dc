# libFuzzer target for the two status record layouts of the status monitor
# (cfg/<queue>.dat is written by another component and is outside input).
# Built like the other fuzz targets: the executable compiles its own
# instrumented copies of the sources it covers.
if(VEXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  add_executable(FuzzStatusRecord
    ${fuzz_dir}/fuzz_status_record.cpp
    ${PROJECT_SOURCE_DIR}/monitor/UtilPrinterStatus.cpp ${PROJECT_SOURCE_DIR}/monitor/UtilStatusIdParser.cpp)
  target_include_directories(FuzzStatusRecord PRIVATE ${PROJECT_SOURCE_DIR}/monitor ${PROJECT_SOURCE_DIR}/common/commonbase)
  target_compile_options(FuzzStatusRecord PRIVATE -fsanitize=fuzzer)
  target_link_options(FuzzStatusRecord PRIVATE -fsanitize=fuzzer)
  target_link_libraries(FuzzStatusRecord PRIVATE Qt6::Core)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/fuzz_status_record)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME FuzzStatusRecord
           COMMAND FuzzStatusRecord -runs=20000 -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=2048
                   ${work} ${fuzz_dir}/corpus/fuzz_status_record)
  set_tests_properties(FuzzStatusRecord PROPERTIES TIMEOUT 120 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${VEXA_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
