# Build set-up shared by every library and plug-in (qv_add_library, qv_add_plugin):
# - RelWithDebInfo keeps -O2 but line tables only (-g1), as for the test programs;
# - unity builds: a target's sources compile in batches of QV_UNITY_BATCH_SIZE files, one
#   compile unit per batch, so the headers and template instances they share are compiled
#   once per batch;
# - precompiled headers: third-party headers (standard library, Qt, Boost, ITK) compiled once
#   for the whole tree and reused by every library of the same kind (see qv_build_setup).
#
# Convention for file-local names (unity builds put several .cpp files in one unit):
# - functions, constants and types private to a .cpp go in an unnamed namespace AND carry a
#   name unique within their library, built from the file's class or topic:
#   `chunkIndexLogger()`, `s_imageReaderLogger`, `kUserMgrDefaultLogin`, not `logger()`,
#   `s_logger`, `kDefaultLogin`;
# - no `using namespace` at file scope in a .cpp;
# - Qt's keyword macros (`slots`, `signals`, `emit`, `foreach`, `forever`) reach every unit
#   through the precompiled headers: never use them as names;
# - a macro defined in a .cpp is #undef'd at its end;
# - a .cpp that must see its own #defines before a third-party header (configuration macros
#   of a header-only library, say) is kept out of the batches:
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON);
#   files given their own COMPILE_OPTIONS (-O3 kernels, say) stay out of the batches anyway.
# New files and new libraries follow this without further set-up.

# Libraries, plug-ins, test and benchmark programs keep line tables only in RelWithDebInfo:
# most of their compile time is code generation and debug information of template instances.
set(QV_PROGRAM_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
# Test programs are optimised at -O1 there as well; the libraries they exercise keep -O2.
set(QV_TEST_COMPILE_OPTIONS ${QV_PROGRAM_DEBUG_OPTIONS} $<$<CONFIG:RelWithDebInfo>:-O1>)

# Files per unity batch of a library or plug-in (0: one unit for the whole target).
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per compile unit of a library or plug-in")

# Precompiled headers reused by the libraries and plug-ins: third-party headers only, so that
# editing the suite's own headers never rebuilds them. Each kind adds to the core set.
set(QV_LIB_PCH_CORE
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QString> <QStringList>
  <boost/shared_ptr.hpp>
  <algorithm> <cmath> <cstdint> <cstring> <functional> <limits> <list> <map> <memory> <mutex>
  <string> <utility> <vector>)
set(QV_LIB_PCH_WIDGETS
  <QApplication> <QColor> <QIcon> <QMenu> <QPixmap> <QToolButton> <QVBoxLayout> <QWidget>)
set(QV_LIB_PCH_ITK
  <itkImage.h> <itkImageRegionConstIterator.h> <itkImageRegionIterator.h>
  <itkImageToImageFilter.h> <itkPoint.h> <itkVector.h> <vnl/vnl_vector.h>)

# _qv_link_closure(<out> <target>): the targets <target> compiles against, i.e. its link
# libraries and, through them, their public link libraries.
function(_qv_link_closure out target)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# _qv_lib_pch(<kind>): the object library holding the precompiled headers of one kind
# (core, widgets, itk, itk_widgets), made on first use. Its compile flags are those of the
# libraries (-fPIC, -O2, line tables), which reusing its headers requires.
function(_qv_lib_pch kind)
  set(pch qv_lib_pch_${kind})
  if(TARGET ${pch})
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/qv_pchanchor.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Compile unit of a precompiled-header target; the headers are the content.\n")
  endif()
  set(headers ${QV_LIB_PCH_CORE})
  set(libs Qt5::Core Boost::headers)
  if(kind MATCHES widgets)
    list(APPEND headers ${QV_LIB_PCH_WIDGETS})
    list(APPEND libs Qt5::Widgets)
  endif()
  if(kind MATCHES itk)
    list(APPEND headers ${QV_LIB_PCH_ITK})
    list(APPEND libs qv_itk)
  endif()
  add_library(${pch} OBJECT ${anchor})
  target_link_libraries(${pch} PRIVATE ${libs})
  target_compile_options(${pch} PRIVATE ${QV_PROGRAM_DEBUG_OPTIONS})
  target_precompile_headers(${pch} PRIVATE ${headers})
endfunction()

# qv_build_setup(<target>): unity batches, line tables and the precompiled headers matching
# what the target compiles against (Qt Core, Qt Widgets, ITK). qv_add_library and
# qv_add_plugin call it; a target may override UNITY_BUILD_BATCH_SIZE afterwards.
function(qv_build_setup target)
  # -Winvalid-pch: a unit that cannot use the shared headers says so instead of silently
  # parsing them again.
  target_compile_options(${target} PRIVATE ${QV_PROGRAM_DEBUG_OPTIONS} -Winvalid-pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
  _qv_link_closure(closure ${target})
  # The shared headers need Qt Core and Boost (whose definitions a reusing unit must match).
  if(NOT "Qt5::Core" IN_LIST closure OR NOT "Boost::headers" IN_LIST closure)
    return()
  endif()
  set(kind core)
  if("qv_itk" IN_LIST closure AND "Qt5::Widgets" IN_LIST closure)
    set(kind itk_widgets)
  elseif("qv_itk" IN_LIST closure)
    set(kind itk)
  elseif("Qt5::Widgets" IN_LIST closure)
    set(kind widgets)
  endif()
  _qv_lib_pch(${kind})
  target_precompile_headers(${target} REUSE_FROM qv_lib_pch_${kind})
endfunction()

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
  qv_build_setup(${name})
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
    # The plug-ins the players load, for tests that need them all.
    set_property(GLOBAL APPEND PROPERTY QV_SHIPPED_PLUGINS ${name})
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
  qv_build_setup(${name})
endfunction()

# qv_add_test(<name> [ITK] [GL] SOURCES ... [LIBS ...])
# A GoogleTest program run under the shared test main (fixed TZ, temporary writable folders).
# It reuses the shared precompiled headers of testsupport, with ITK's image headers for ITK.
# GL: OpenGL tests, labelled "gl", each run on an X server of its own (Mesa's software
# renderer, scripts/own-xserver.sh); without Xvfb they run on $DISPLAY, and skip themselves
# when no display is set (see testsupport/gltest.h).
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
    # Each test on an X server of its own (see the script).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/own-xserver.sh)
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
