# Shared helpers for the project's targets.

# include/pivot: headers for the whole build, such as which sanitizers a
# translation unit is compiled with (pivot/Sanitizers.h).
if(NOT TARGET PivotBuild)
  add_library(PivotBuild INTERFACE)
  target_include_directories(PivotBuild INTERFACE ${PROJECT_SOURCE_DIR}/include)
  add_library(Pivot::Build ALIAS PivotBuild)
endif()

# Tests of threaded code (the framework's raiser, the observer and batch
# observer, engine pools, the real nets served through their pools to several
# threads, track engine, searchers, the detector's settings from another
# thread, the worker pool). They carry the ctest label "tsan" and the
# target pivot-tsan-tests builds just them, so a ThreadSanitizer build need not
# build the whole tree (scripts/test.sh).
set(PIVOT_TSAN_TESTS
  ZelFrameworkEventTests
  RiDezazPoolTests
  FaceEngineCoreTest
  NetPoolGiveBackTest
  FaceEngineModelTest
  FaceTrackerTest
  TrackEngineTest
  AdapterCoreEnginesTest
  AdapterObserverTest
  AdapterObserverClipTest
  AdapterSearchTests
  PluginLoaderTests
  DetectorTests)
if(PIVOT_BUILD_TESTS AND NOT TARGET pivot-tsan-tests)
  add_custom_target(pivot-tsan-tests)
endif()

# pivot_add_test(NAME SOURCES... LIBS...): a GoogleTest binary registered with
# ctest. Tests find assets through PIVOT_ASSETS and the built libraries through
# PIVOT_LIB_DIR.
function(pivot_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT PIVOT_BUILD_TESTS)
    return()
  endif()
  if(name IN_LIST PIVOT_TSAN_TESTS)
    list(APPEND ARG_LABELS tsan)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Pivot::Build GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PIVOT_ASSETS="${PIVOT_ASSETS}"
    PIVOT_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    PIVOT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(PIVOT_SANITIZE MATCHES "thread")
    # Each ThreadSanitizer process takes seconds to start: one ctest test runs
    # the whole binary instead of one process per test case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "PIVOT_ASSETS=${PIVOT_ASSETS}" LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "PIVOT_ASSETS=${PIVOT_ASSETS}")
  endif()
  if(ARG_LABELS AND NOT PIVOT_SANITIZE MATCHES "thread")
    # Set after discovery: the discovery script flattens a list of labels
    # given as a test property into separate arguments.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
  if(name IN_LIST PIVOT_TSAN_TESTS)
    add_dependencies(pivot-tsan-tests ${name})
  endif()
endfunction()

# A dependency the plug-in pack cannot work without stops the configure with
# the Debian package that provides it; a build must never come out green with
# parts silently left out.
#
# pivot_require_header(VAR header debian-package [find_path options...])
macro(pivot_require_header var header debian)
  find_path(${var} ${header} ${ARGN})
  if(NOT ${var})
    message(FATAL_ERROR "${header} not found: install the Debian package ${debian} (scripts/setup.sh installs it)")
  endif()
endmacro()

# pivot_require_library(VAR name debian-package)
macro(pivot_require_library var name debian)
  find_library(${var} ${name})
  if(NOT ${var})
    message(FATAL_ERROR "Library ${name} not found: install the Debian package ${debian} (scripts/setup.sh installs it)")
  endif()
endmacro()

# pivot_require_targets(what target...): targets of this tree that `what` is
# built from; one that was not configured means a dependency above is missing.
function(pivot_require_targets what)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${what} cannot be built: target ${target} was not configured")
    endif()
  endforeach()
endfunction()
