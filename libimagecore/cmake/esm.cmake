# ESM translation registration: single-level registration (set-up, solver loops, similarity
# kernels) and the coarse-to-fine wrapper.
list(APPEND QV_IMAGECORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../ESM2DTranslationRegistration-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../MultiResolutionESM2DTranslationRegistration-inst.cpp)
list(APPEND QV_IMAGECORE_PUBLIC_LIBS qv_itk libutilkit libitkextras)

qv_add_test(imagecore_esm_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esmtestimages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esm_setup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esm_gaussnewton_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esm_loops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esm_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/esm_multiresolution_test.cpp
  LIBS libimagecore)
