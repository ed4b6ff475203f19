pivot_add_test(TestHostTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ContractsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventFactoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FramesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServicesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TargetsTest.cpp
  LIBS Pivot::TestHost)
