# Compiler flags shared by every target of the project.
add_library(pemra_flags INTERFACE)
target_compile_options(pemra_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(WIN32)
  # Static runtime so that pemra.exe runs on a bare Windows installation.
  target_compile_definitions(pemra_flags INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_options(pemra_flags INTERFACE -static -static-libgcc -static-libstdc++)
  # A smaller program: optimised for size, every function and datum in a
  # section of its own so the linker drops what nothing uses. Sections
  # aligned in the file as in memory, so Windows maps the code pages straight
  # from the file and shares them instead of copying them into each process.
  string(REGEX REPLACE "-O[23]" "-Os" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  string(REGEX REPLACE "-O[23]" "-Os" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  target_compile_options(pemra_flags INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(pemra_flags INTERFACE -Wl,--gc-sections -Wl,--file-alignment=0x1000
                      -Wl,--section-alignment=0x1000)
  # In C++23 <typeinfo> defines type_info::operator== inline; a size build
  # leaves an out-of-line copy wherever it is not inlined (Asio's handlers,
  # the test mocks), and this compiler's static runtime exports the same
  # function, so the link fails on the twin. The two are one function; the
  # Linux build, linked without this, still catches any duplicate of ours.
  target_link_options(pemra_flags INTERFACE -Wl,--allow-multiple-definition)
else()
  if(PEMRA_TSAN)
    target_compile_options(pemra_flags INTERFACE -fsanitize=thread -g)
    target_link_options(pemra_flags INTERFACE -fsanitize=thread)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(pemra_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(pemra_flags INTERFACE -fsanitize=address,undefined)
  endif()
  target_link_options(pemra_flags INTERFACE -rdynamic)
endif()
