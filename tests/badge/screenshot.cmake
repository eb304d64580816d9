# Screenshot test of the real badge window on a virtual display: under Wine in
# the Windows build, on the Linux desktop back end natively. The picture stays
# in the build folder as screenshots/badge.png.
add_executable(badge_show "${CMAKE_CURRENT_LIST_DIR}/badge_show.cpp")
target_link_libraries(badge_show PRIVATE pemra_native)
add_test(NAME badge_screenshot
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
          "${PROJECT_SOURCE_DIR}/tests/support/window_shot.sh" badge "$<TARGET_FILE:badge_show>"
          "${CMAKE_CURRENT_LIST_DIR}/check_badge_shot.py"
          "${CMAKE_BINARY_DIR}/screenshots")
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(badge_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-badge_screenshot;PEMRA_VIRTUAL_DISPLAY=1" FIXTURES_REQUIRED wine TIMEOUT 300)
else()
  # The toolkit's caches at exit are not leaks of ours.
  set_tests_properties(badge_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)
endif()
