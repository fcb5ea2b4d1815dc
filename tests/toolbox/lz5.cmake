# The LZ5 block decoder against its vectors and the corpus of blocks made by a
# reference compressor (outside the repository, shared by the team).
include(${CMAKE_CURRENT_LIST_DIR}/lz5corpus.cmake)
vexa_add_test(TestLz5 SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLz5.cpp LIBS toolbox testsupport TIMEOUT 120)
target_compile_definitions(TestLz5 PRIVATE VEXA_LZ5_CORPUS_DIR="${VEXA_LZ5_CORPUS_DIR}")
