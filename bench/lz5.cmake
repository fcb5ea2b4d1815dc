# LZ5 block decoder speed on the corpus, against memcpy.
add_executable(bench_lz5 ${CMAKE_CURRENT_LIST_DIR}/bench_lz5.cpp ${PROJECT_SOURCE_DIR}/toolbox/lz5.cpp)
target_include_directories(bench_lz5 PRIVATE ${PROJECT_SOURCE_DIR}/toolbox)
include(${PROJECT_SOURCE_DIR}/tests/toolbox/lz5corpus.cmake)
target_compile_definitions(bench_lz5 PRIVATE VEXA_LZ5_CORPUS_DIR="${VEXA_LZ5_CORPUS_DIR}")
