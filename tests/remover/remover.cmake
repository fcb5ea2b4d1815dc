# Queue remover: the lpstat parser, and removal against a private cupsd.
vexa_add_test(TestQueueRemover SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestQueueRemover.cpp
              LIBS installroot common remover testsupport TIMEOUT 120
              ENV VEXA_QUEUE_REMOVER=$<TARGET_FILE:queue-remover>)
