# Where the LZ5 corpus lies: raw blocks made by a reference compressor at four
# levels, with their sources (fixtures/lz5/README.md has sizes and checksums).
# Included by the fragments that use it, whatever their order.
include_guard(GLOBAL)
set(VEXA_LZ5_CORPUS_DIR "${CMAKE_CURRENT_LIST_DIR}/fixtures/lz5" CACHE PATH
    "Folder of the LZ5 corpus (blocks and their sources)")
