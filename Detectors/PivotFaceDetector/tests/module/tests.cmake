# Module tests: the host's view of the module's entry points, the adapter
# loader, and the exported symbols of both deliverables.
set(MODULE_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

if(PIVOT_BUILD_TESTS)
  # The module's loader in a library of its own, so a test can place it beside
  # an adapter (or none) in a folder it controls.
  add_library(PluginLoaderProbe SHARED
    ${MODULE_TEST_DIR}/PluginLoaderProbe.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Plugin.cpp)
  target_include_directories(PluginLoaderProbe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(PluginLoaderProbe PRIVATE Pivot::Build Boost::filesystem Boost::system fmt::fmt ${CMAKE_DL_LIBS})
  set_target_properties(PluginLoaderProbe PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  target_link_options(PluginLoaderProbe PRIVATE -Wl,--no-undefined -Wl,--enable-new-dtags)

  pivot_add_test(PluginLoaderTests
    SOURCES ${MODULE_TEST_DIR}/PluginLoaderTest.cpp
    LIBS VAZiridor::Types Boost::filesystem Boost::system ${CMAKE_DL_LIBS})
  target_include_directories(PluginLoaderTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${MODULE_TEST_DIR})
  add_dependencies(PluginLoaderTests PluginLoaderProbe FaceKitAdapterGpu)

  add_test(NAME ModuleExportedSymbols
    COMMAND bash ${MODULE_TEST_DIR}/check_exports.sh
      $<TARGET_FILE:PivotFaceDetector> $<TARGET_FILE:FaceKitAdapterGpu>)
endif()

if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  pivot_add_test(ModuleLifecycleTests
    SOURCES ${MODULE_TEST_DIR}/ModuleLifecycleTest.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk ${CMAKE_DL_LIBS})
  target_include_directories(ModuleLifecycleTests PRIVATE ${MODULE_TEST_DIR})
  add_dependencies(ModuleLifecycleTests PivotFaceDetector)
endif()
