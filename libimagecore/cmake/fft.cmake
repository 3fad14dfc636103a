# FFT engine: plans on the DFTI layer, thread-count guards, wisdom store, phase correlator.
list(APPEND QV_IMAGECORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../fftplan_mkl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fftthreader_mkl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../threadingguards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fftwisdom_noop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../phasecorrelator.cpp)
list(APPEND QV_IMAGECORE_PUBLIC_LIBS qv_itk)
list(APPEND QV_IMAGECORE_PRIVATE_LIBS libmklshim)

qv_add_test(imagecore_fft_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/fftplan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/threadingguards_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/fftwisdom_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/phasecorrelator_test.cpp
  LIBS libimagecore libmklshim)
