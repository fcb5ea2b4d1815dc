# The audit-log store on real SQLite.
vexa_add_test(TestAuditLog SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestAuditLog.cpp
              LIBS installroot toolbox testsupport TIMEOUT 120)
