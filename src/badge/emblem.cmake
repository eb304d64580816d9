# The badge emblem, built into the core library as a byte array.
set(_emblem_png "${PROJECT_SOURCE_DIR}/assets/emblem.png")
set(_emblem_cpp "${CMAKE_BINARY_DIR}/generated/emblem_png.cpp")
add_custom_command(
  OUTPUT "${_emblem_cpp}"
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${_emblem_png} -DOUTPUT=${_emblem_cpp}
          -DSYMBOL=kEmblemPng -P "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake"
  DEPENDS "${_emblem_png}" "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake"
  COMMENT "Embedding the badge emblem")
target_sources(pemra_core PRIVATE "${_emblem_cpp}")
