# pemra_embed_file(TARGET FILE SYMBOL): compiles FILE into TARGET as the byte
# array SYMBOL (see embed_file.cmake), regenerated when the file changes.
set(PEMRA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")
function(pemra_embed_file target file symbol)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" stem)
  set(out "${CMAKE_BINARY_DIR}/generated/${stem}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PEMRA_EMBED_SCRIPT}"
    DEPENDS "${file}" "${PEMRA_EMBED_SCRIPT}"
    COMMENT "Embedding ${name}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
