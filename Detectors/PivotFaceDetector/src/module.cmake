# Entry points, the module, the framework's module base and the adapter loader.
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem system)
find_package(fmt REQUIRED)

list(APPEND MODULE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DetectorAPI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Plugin.cpp)
list(APPEND MODULE_LIBS Pivot::Build ZEL8::HostSdk VAZiridor::Types Boost::filesystem Boost::system fmt::fmt ${CMAKE_DL_LIBS})
list(APPEND MODULE_TEST_FRAGMENTS ${CMAKE_CURRENT_LIST_DIR}/../tests/module/tests.cmake)
