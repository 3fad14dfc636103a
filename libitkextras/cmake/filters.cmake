# ITK extension filters: recursive Gaussian helpers and line passes, CPU feature query,
# distance map, morphology, watershed and the conjugate-gradient optimizer.
list(APPEND QV_ITKEXTRAS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../cpuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../yvvrecursivefilter_sse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkDiamondStructuringElement-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkDistanceMapImageFilter-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkBinaryClosingImageFilter-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkGrayscaleReconstructionErosionImageFilter-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkMorphologicalWatershedImageFilter-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../itkFRPRPatchOptimizer.cpp)

qv_add_test(itkextras_yvvhelpers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/yvvhelpers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/yvvsse_test.cpp
  LIBS libitkextras)

qv_add_test(itkextras_distancemap_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/distancemap_test.cpp
  LIBS libitkextras)

qv_add_test(itkextras_morphology_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/diamond_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/binaryclosing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/reconstruction_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/watershed_test.cpp
  LIBS libitkextras)

qv_add_test(itkextras_optimizer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/frproptimizer_test.cpp
  LIBS libitkextras)
