# Firmware updater against the emulated USB printer.
vexa_add_test(TestFirmwareUpdater SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestFirmwareUpdater.cpp
              LIBS installroot fwupdate usbprinteremu testsupport UMOCKDEV TIMEOUT 120)
target_compile_definitions(TestFirmwareUpdater PRIVATE VEXA_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
