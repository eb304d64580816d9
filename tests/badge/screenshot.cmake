# The Windows build's screenshot test of the real badge window under Wine on a
# virtual display; the picture stays in the build folder as screenshots/badge.png.
if(CMAKE_CROSSCOMPILING)
  add_executable(badge_show "${CMAKE_CURRENT_LIST_DIR}/badge_show.cpp")
  target_link_libraries(badge_show PRIVATE pemra_native)
  add_test(NAME badge_screenshot
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
            "${PROJECT_SOURCE_DIR}/tests/support/window_shot.sh" badge "$<TARGET_FILE:badge_show>"
            "${CMAKE_CURRENT_LIST_DIR}/check_badge_shot.py"
            "${CMAKE_BINARY_DIR}/screenshots")
  set_tests_properties(badge_screenshot PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-badge_screenshot;PEMRA_VIRTUAL_DISPLAY=1" FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
