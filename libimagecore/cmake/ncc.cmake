# Normalised cross-correlation on the FFT plans.
list(APPEND QV_IMAGECORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../normxcorr2-inst.cpp)
list(APPEND QV_IMAGECORE_PUBLIC_LIBS qv_itk)

qv_add_test(imagecore_ncc_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/normxcorr2_sums_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/normxcorr2_test.cpp
  LIBS libimagecore)
