# Screenshot test of the real card panel on a virtual display: under Wine in
# the Windows build, on the Linux desktop back end natively. The picture stays
# in the build folder as screenshots/panel.png.
add_executable(panel_show "${CMAKE_CURRENT_LIST_DIR}/panel_show.cpp")
target_link_libraries(panel_show PRIVATE pemra_native)
add_test(NAME panel_screenshot
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
          "${PROJECT_SOURCE_DIR}/tests/support/window_shot.sh" panel "$<TARGET_FILE:panel_show>"
          "${CMAKE_CURRENT_LIST_DIR}/check_panel_shot.py"
          "${CMAKE_BINARY_DIR}/screenshots")
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(panel_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-panel_screenshot;PEMRA_VIRTUAL_DISPLAY=1" FIXTURES_REQUIRED wine TIMEOUT 300)
else()
  set_tests_properties(panel_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)
endif()
