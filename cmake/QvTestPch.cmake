# Precompiled headers shared by the test programs (qv_add_test picks one), defined before
# the libraries that add tests. Third-party headers only, so that editing the suite's headers
# never rebuilds them. Their compile flags match the test programs' (same definitions,
# optimisation and debug information; -fPIC wins over -fPIE there, as Qt asks), which reusing
# one header requires.
set(QV_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QString> <QStringList> <QTemporaryDir>
  <boost/make_shared.hpp> <boost/shared_ptr.hpp>
  <algorithm> <cmath> <cstdint> <functional> <limits> <memory> <string> <vector>)
add_library(testsupport_pch OBJECT ${CMAKE_SOURCE_DIR}/testsupport/pchanchor.cpp)
target_link_libraries(testsupport_pch PRIVATE GTest::gtest Qt5::Core Boost::headers)
target_compile_options(testsupport_pch PRIVATE ${QV_TEST_COMPILE_OPTIONS})
target_precompile_headers(testsupport_pch PRIVATE ${QV_TEST_PCH_HEADERS})

add_library(testsupport_itk_pch OBJECT ${CMAKE_SOURCE_DIR}/testsupport/pchanchor.cpp)
target_link_libraries(testsupport_itk_pch PRIVATE GTest::gtest Qt5::Core Boost::headers qv_itk)
target_compile_options(testsupport_itk_pch PRIVATE ${QV_TEST_COMPILE_OPTIONS})
target_precompile_headers(testsupport_itk_pch PRIVATE ${QV_TEST_PCH_HEADERS}
  <itkImage.h> <itkImageRegionConstIterator.h> <itkImageRegionIterator.h> <itkImageToImageFilter.h>
  <itkImageFileReader.h> <itkImageFileWriter.h>)
