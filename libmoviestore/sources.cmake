# Source list of libmoviestore, shared by the library and the fuzz target.
set(QV_MOVIESTORE_SOURCES)
foreach(unit
    attributechunk chunkheader chunkindex chunkinfo
    chunkreader mmapchunkreader filereader
    fdchunkwriter filewriter editrecord
    dataiocommon frametimer framecodec
    reconstructionservice imagereader imagewriter imageutilities
    attributepaletteadaptor zrvcompressutil)
  list(APPEND QV_MOVIESTORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${unit}.cpp)
endforeach()
