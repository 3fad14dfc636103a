# Test and benchmark programs keep line tables only in RelWithDebInfo (the libraries keep full
# debug information): most of their compile time is code generation and debug information of
# template instances.
set(QV_PROGRAM_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
# Test programs are optimised at -O1 there as well; the libraries they exercise keep -O2.
set(QV_TEST_COMPILE_OPTIONS ${QV_PROGRAM_DEBUG_OPTIONS} $<$<CONFIG:RelWithDebInfo>:-O1>)

# qv_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDE_ROOT <dir>])
# A shared library whose headers are included as <name/header.h> from INCLUDE_ROOT
# (the parent of the library folder by default).
function(qv_add_library name)
  cmake_parse_arguments(A "" "INCLUDE_ROOT" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_INCLUDE_ROOT)
    get_filename_component(A_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_include_directories(${name} PUBLIC ${A_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qv_add_plugin(<name> GROUP <group> SOURCES ... [LIBS ...] [OUTPUT_DIR <dir>])
# A plug-in: a MODULE library with the three entry points, built into
# <build>/plugins/<group>/ (or OUTPUT_DIR/<group>/ for test plug-ins), where the players'
# plug-in manager finds it. Qt's moc runs on its sources.
function(qv_add_plugin name)
  cmake_parse_arguments(A "" "GROUP;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT A_GROUP)
    message(FATAL_ERROR "qv_add_plugin(${name}): GROUP is required")
  endif()
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
  endif()
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    AUTOMOC ON
    LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIR}/${A_GROUP}
    # Found from <build>/plugins/<group>/ and from the installed plugins/<group>/.
    BUILD_RPATH "$ORIGIN/../../sharedlib"
    INSTALL_RPATH "$ORIGIN/../../sharedlib")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# qv_add_test(<name> [ITK] [GL] SOURCES ... [LIBS ...])
# A GoogleTest program run under the shared test main (fixed TZ, temporary writable folders).
# It reuses the shared precompiled headers of testsupport, with ITK's image headers for ITK.
# GL: OpenGL tests, labelled "gl", run on the X display (Mesa's software renderer); they
# skip themselves when no display is set (see testsupport/gltest.h).
function(qv_add_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "ITK;GL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} testsupport_main GTest::gtest GTest::gmock)
  # One compile unit per program: the template instances its files share (ITK above all)
  # are compiled once. Helpers of its files therefore need distinct names.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE ${QV_TEST_COMPILE_OPTIONS})
  if(A_ITK)
    target_precompile_headers(${name} REUSE_FROM testsupport_itk_pch)
  else()
    target_precompile_headers(${name} REUSE_FROM testsupport_pch)
  endif()
  if(A_GL)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      # One value only: this CMake's discovery splits list values into separate
      # arguments. The GL fixture sets Mesa's software renderer itself.
      PROPERTIES LABELS gl TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_NONINTERACTIVE=1;TZ=UTC" TIMEOUT 600)
  endif()
endfunction()

# qv_add_bench(<name> SOURCES ... [LIBS ...]): built with the project, never run by CTest.
function(qv_add_bench name)
  if(NOT QV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${QV_PROGRAM_DEBUG_OPTIONS})
endfunction()
