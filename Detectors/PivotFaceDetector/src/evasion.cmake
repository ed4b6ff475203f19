# The mask-rule detector "FaceEvasionDetector", built on the detector framework.
list(APPEND MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FaceEvasionDetector.cpp)
list(APPEND MODULE_LIBS Zel::Framework)
list(APPEND MODULE_TEST_FRAGMENTS ${CMAKE_CURRENT_LIST_DIR}/../tests/evasion/tests.cmake)
