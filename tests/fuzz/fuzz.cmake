# libFuzzer targets for the parsers of outside input: the reply checker, the
# printer list reader and the PPD match. Only the fuzz executables carry the
# fuzzer flag; they compile their own instrumented copies of the core sources
# so that coverage guides the run, while the `common` library stays as it is.
if(VEXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  set(fuzz_core ${PROJECT_SOURCE_DIR}/common)
  set(fuzz_targets
      "FuzzReplyParse:fuzz_reply_parse:NPACmd.cpp UtilLog.cpp installroot/installroot.cpp"
      "FuzzPrinterList:fuzz_printer_list:UtilPrinterList.cpp commonbase/UtilReadFile.cpp installroot/installroot.cpp"
      "FuzzPpdMatch:fuzz_ppd_match:UtilPrinterList.cpp commonbase/UtilReadFile.cpp installroot/installroot.cpp")
  foreach(entry IN LISTS fuzz_targets)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    list(GET parts 2 core)
    separate_arguments(core)
    list(TRANSFORM core PREPEND ${fuzz_core}/)
    set(sources ${fuzz_dir}/${source}.cpp ${core})
    if(NOT source STREQUAL "fuzz_reply_parse")
      list(APPEND sources ${fuzz_dir}/fuzz_support.cpp)
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${fuzz_core} ${fuzz_core}/commonbase ${fuzz_core}/installroot ${fuzz_dir})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE Qt6::Core ZLIB::ZLIB)
    # New inputs go to the build tree; the seeds in the source tree stay as they are.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${source})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}
             COMMAND ${name} -runs=20000 -max_total_time=20 -timeout=10 -rss_limit_mb=2048
                     ${work} ${fuzz_dir}/corpus/${source})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${VEXA_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endif()
