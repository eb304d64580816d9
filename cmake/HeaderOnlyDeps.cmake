# Header-only libraries (nlohmann/json, Boost, stb) are installed by the system.
# The MinGW build must not see /usr/include as a whole, so it gets a generated
# folder holding symlinks to just these libraries.
add_library(pemra_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_dir "${CMAKE_BINARY_DIR}/third_party_include")
  file(MAKE_DIRECTORY "${_dir}")
  foreach(_lib nlohmann boost stb)
    if(NOT EXISTS "/usr/include/${_lib}")
      message(FATAL_ERROR "/usr/include/${_lib} is missing: run scripts/bootstrap")
    endif()
    file(CREATE_LINK "/usr/include/${_lib}" "${_dir}/${_lib}" SYMBOLIC)
  endforeach()
  target_include_directories(pemra_headers SYSTEM INTERFACE "${_dir}" "${_dir}/stb")
else()
  target_include_directories(pemra_headers SYSTEM INTERFACE /usr/include/stb)
endif()
target_compile_definitions(pemra_headers INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ALL_NO_LIB)
