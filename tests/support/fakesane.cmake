# The stand-in vendor scanner backend: three builds of a module named exactly
# like the vendor's (sane-telmor-k382.so, no "lib" prefix), each in its own
# folder: the configurable stand-in, the same without one entry point, and a
# shim over SANE's own test backend.
find_package(JPEG REQUIRED)
set(VEXA_TEST_SANE_BACKEND /usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1)

function(vexa_fake_sane_module target folder)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME sane-telmor-k382
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder}
    CXX_VISIBILITY_PRESET hidden AUTOMOC OFF)
  target_include_directories(${target} PRIVATE ${SANE_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endfunction()

vexa_fake_sane_module(fakesane fakesane ${CMAKE_CURRENT_LIST_DIR}/fakesane/fakesane.cpp)
target_link_libraries(fakesane PRIVATE JPEG::JPEG)

vexa_fake_sane_module(fakesane_partial fakesane-partial ${CMAKE_CURRENT_LIST_DIR}/fakesane/fakesane.cpp)
target_link_libraries(fakesane_partial PRIVATE JPEG::JPEG)
target_compile_definitions(fakesane_partial PRIVATE FAKESANE_WITHOUT_CANCEL)

vexa_fake_sane_module(saneshim saneshim ${CMAKE_CURRENT_LIST_DIR}/fakesane/saneshim.cpp)
target_compile_definitions(saneshim PRIVATE SANE_TEST_BACKEND="${VEXA_TEST_SANE_BACKEND}")

# Installs a module with its configuration into an install tree and draws the
# sheets it serves; fakesane-tree lays out a demo tree for running the
# scanner application.
add_library(fakesane_fixture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fakesane/scantree.cpp ${CMAKE_CURRENT_LIST_DIR}/fakesane/scantree.h)
target_include_directories(fakesane_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/fakesane)
target_link_libraries(fakesane_fixture PUBLIC Qt6::Gui)
target_compile_definitions(fakesane_fixture PRIVATE
  FAKESANE_MODULE="$<TARGET_FILE:fakesane>"
  FAKESANE_PARTIAL_MODULE="$<TARGET_FILE:fakesane_partial>"
  SANESHIM_MODULE="$<TARGET_FILE:saneshim>")
add_dependencies(fakesane_fixture fakesane fakesane_partial saneshim)

add_executable(fakesane-tree ${CMAKE_CURRENT_LIST_DIR}/fakesane/scantree_main.cpp)
target_link_libraries(fakesane-tree PRIVATE fakesane_fixture)
set_target_properties(fakesane-tree PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakesane)
