# Recursive Gaussian filter (Young-van Vliet) on the convolution filter base.
list(APPEND QV_ITKEXTRAS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../yvvrecursivefilter_inst.cpp)

qv_add_test(itkextras_yvv_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/yvvrecursivefilter_test.cpp
  LIBS libitkextras)
