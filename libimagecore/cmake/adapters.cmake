# Image file adapters: movie frames and fibre data as ITK objects, the ".zrv" image IO and
# its factory, reading and writing image files.
list(APPEND QV_IMAGECORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../itkimagereader-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../zrvimageio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../zrvimageiofactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fastimagereading-inst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fastimagewriting-inst.cpp)
list(APPEND QV_IMAGECORE_PUBLIC_LIBS qv_itk libmoviestore)

qv_add_test(imagecore_adapters_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_movies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_itkimagereader_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_itkimagereader_fibres_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_zrvimageio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_fastimagereading_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/imagecore_adapters_fastimagewriting_test.cpp
  LIBS libimagecore libmoviestore testsupport)
