# libFuzzer target for the LZ5 block decoder: the printer's compressed logs
# are outside input. Built like the other fuzz targets: the executable
# compiles its own instrumented copy of the decoder.
if(VEXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  add_executable(FuzzLz5 ${fuzz_dir}/fuzz_lz5.cpp ${PROJECT_SOURCE_DIR}/toolbox/lz5.cpp)
  target_include_directories(FuzzLz5 PRIVATE ${PROJECT_SOURCE_DIR}/toolbox)
  target_compile_options(FuzzLz5 PRIVATE -fsanitize=fuzzer)
  target_link_options(FuzzLz5 PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/fuzz_lz5)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME FuzzLz5
           COMMAND FuzzLz5 -runs=1000000 -max_total_time=20 -timeout=10 -rss_limit_mb=2048
                   ${work} ${fuzz_dir}/corpus/fuzz_lz5)
  set_tests_properties(FuzzLz5 PROPERTIES TIMEOUT 120 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${VEXA_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
