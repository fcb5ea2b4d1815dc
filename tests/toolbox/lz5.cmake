# The LZ5 block decoder against its vectors and the corpus of blocks made by a
# reference compressor (outside the repository, shared by the team).
set(VEXA_LZ5_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/data/lz5" CACHE PATH
    "Folder of the LZ5 corpus (blocks and their sources)")
if(NOT EXISTS ${VEXA_LZ5_CORPUS_DIR}/README.md AND EXISTS /work/shared/data/lz5/README.md)
  set(VEXA_LZ5_CORPUS_DIR /work/shared/data/lz5 CACHE PATH
      "Folder of the LZ5 corpus (blocks and their sources)" FORCE)
endif()
vexa_add_test(TestLz5 SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLz5.cpp LIBS toolbox testsupport TIMEOUT 120)
target_compile_definitions(TestLz5 PRIVATE VEXA_LZ5_CORPUS_DIR="${VEXA_LZ5_CORPUS_DIR}")
