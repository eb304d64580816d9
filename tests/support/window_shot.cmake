# Screenshot test of one real window on a virtual display: under Wine in the
# Windows build (with a Wine prefix of its own: one prefix's desktop process
# serves a single display), on the Linux desktop back end natively. SHOW_SOURCE
# is a program that shows the window, CHECKER the script that checks the
# picture; it stays in the build folder as screenshots/NAME.png.
function(pemra_window_screenshot_test name show_source checker)
  add_executable(${name}_show "${show_source}")
  target_link_libraries(${name}_show PRIVATE pemra_native)
  add_test(NAME ${name}_screenshot
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
            "${PROJECT_SOURCE_DIR}/tests/support/window_shot.sh" ${name} "$<TARGET_FILE:${name}_show>"
            "${checker}" "${CMAKE_BINARY_DIR}/screenshots")
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name}_screenshot PROPERTIES
      ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-${name}_screenshot;PEMRA_VIRTUAL_DISPLAY=1"
      FIXTURES_REQUIRED wine TIMEOUT 300)
  else()
    # The toolkit's caches at exit are not leaks of ours.
    set_tests_properties(${name}_screenshot PROPERTIES
      ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)
  endif()
endfunction()
