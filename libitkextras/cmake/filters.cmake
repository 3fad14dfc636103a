# ITK extension filters: recursive Gaussian helpers and line passes, CPU feature query.
list(APPEND QV_ITKEXTRAS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../cpuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../yvvrecursivefilter_sse.cpp)

qv_add_test(itkextras_yvvhelpers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/yvvhelpers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/yvvsse_test.cpp
  LIBS libitkextras)
