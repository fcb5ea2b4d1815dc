# libFuzzer target for the scan profile loader (scanApp.conf is outside input:
# any local user may write it). Built like the other fuzz targets: the
# executable compiles its own instrumented copies of the sources it covers.
if(VEXA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  add_executable(FuzzProfileLoad
    ${fuzz_dir}/fuzz_profile_load.cpp ${fuzz_dir}/fuzz_support.cpp
    ${PROJECT_SOURCE_DIR}/src/policy/profile.cpp ${PROJECT_SOURCE_DIR}/src/policy/vexadef.cpp
    ${PROJECT_SOURCE_DIR}/inc/utils.cpp ${PROJECT_SOURCE_DIR}/common/installroot/installroot.cpp
    ${PROJECT_SOURCE_DIR}/common/commonbase/UtilReadFile.cpp ${PROJECT_SOURCE_DIR}/common/commonbase/UtilSaveFile.cpp)
  target_include_directories(FuzzProfileLoad PRIVATE ${fuzz_dir} ${PROJECT_SOURCE_DIR}/src/policy
    ${PROJECT_SOURCE_DIR}/inc ${PROJECT_SOURCE_DIR}/common/commonbase ${PROJECT_SOURCE_DIR}/common/installroot)
  target_compile_options(FuzzProfileLoad PRIVATE -fsanitize=fuzzer)
  target_link_options(FuzzProfileLoad PRIVATE -fsanitize=fuzzer)
  target_link_libraries(FuzzProfileLoad PRIVATE Qt6::Core PkgConfig::JSONCPP)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/fuzz_profile_load)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME FuzzProfileLoad
           COMMAND FuzzProfileLoad -runs=20000 -max_total_time=20 -timeout=10 -rss_limit_mb=2048
                   ${work} ${fuzz_dir}/corpus/fuzz_profile_load)
  set_tests_properties(FuzzProfileLoad PROPERTIES TIMEOUT 120 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${VEXA_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
