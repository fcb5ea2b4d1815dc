# The identity file, its AES layer and the identity page.
vexa_add_test(TestAesWrapper SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAesWrapper.cpp LIBS toolbox TIMEOUT 60)
vexa_add_test(TestIdentityFile SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestIdentityFile.cpp
              LIBS installroot toolbox testsupport TIMEOUT 60)
vexa_add_test(TestIdentityForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestIdentityForm.cpp
              ${CMAKE_CURRENT_LIST_DIR}/toolboxtest.h LIBS installroot toolbox testsupport TIMEOUT 120)
target_compile_definitions(TestIdentityForm PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
vexa_add_test(TestSharedFileWriters SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestSharedFileWriters.cpp
              LIBS installroot toolbox policy testsupport TIMEOUT 60)
vexa_add_test(TestFifoReaders SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFifoReaders.cpp
              ${CMAKE_CURRENT_LIST_DIR}/toolboxtest.h LIBS installroot toolbox testsupport TIMEOUT 240)
target_compile_definitions(TestFifoReaders PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
