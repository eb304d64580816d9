# The Windows build's screenshot test of the real card panel under Wine on a
# virtual display; the picture stays in the build folder as screenshots/panel.png.
if(CMAKE_CROSSCOMPILING)
  add_executable(panel_show "${CMAKE_CURRENT_LIST_DIR}/panel_show.cpp")
  target_link_libraries(panel_show PRIVATE pemra_native)
  add_test(NAME panel_screenshot
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
            "${PROJECT_SOURCE_DIR}/tests/support/window_shot.sh" panel "$<TARGET_FILE:panel_show>"
            "${CMAKE_CURRENT_LIST_DIR}/check_panel_shot.py"
            "${CMAKE_BINARY_DIR}/screenshots")
  set_tests_properties(panel_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-panel_screenshot;PEMRA_VIRTUAL_DISPLAY=1" FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
