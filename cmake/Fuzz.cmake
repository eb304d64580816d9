# The fuzz build: every library gets libFuzzer's coverage hooks with ASan and
# UBSan; only the fuzz targets link the fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer)")
endif()
target_compile_options(pemra_flags INTERFACE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -g)
target_link_options(pemra_flags INTERFACE -fsanitize=address,undefined)
# libstdc++ 12 offers std::expected only when the compiler reports C++20
# concepts in full; clang 16 has what that header needs (conditionally trivial
# special members) but still reports the older value, so it is told here.
if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  target_compile_options(pemra_flags INTERFACE -Wno-builtin-macro-redefined
    -U__cpp_concepts -D__cpp_concepts=202002L)
endif()
