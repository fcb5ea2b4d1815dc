# Where the LZ5 corpus lies: blocks made by a reference compressor and their
# sources, outside the repository and shared by the team. Included by the
# fragments that use it, whatever their order.
include_guard(GLOBAL)
set(VEXA_LZ5_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/data/lz5" CACHE PATH
    "Folder of the LZ5 corpus (blocks and their sources)")
if(NOT EXISTS ${VEXA_LZ5_CORPUS_DIR}/README.md AND EXISTS /work/shared/data/lz5/README.md)
  set(VEXA_LZ5_CORPUS_DIR /work/shared/data/lz5 CACHE PATH
      "Folder of the LZ5 corpus (blocks and their sources)" FORCE)
endif()
