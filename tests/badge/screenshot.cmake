# The real badge window, pending 7, checked by its pixels.
pemra_window_screenshot_test(badge "${CMAKE_CURRENT_LIST_DIR}/badge_show.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/check_badge_shot.py")

# The real badge window's answer to scale and display changes under Wine. A
# layered window needs a display; it shares the screenshot's prefix (whose
# desktop serves one display at a time), never at the same time as it.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME badge_scale_change
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "${PROJECT_SOURCE_DIR}/scripts/wine-run"
            "$<TARGET_FILE:test_badge>" "--gtest_filter=WinScale.*")
  set_tests_properties(badge_scale_change PROPERTIES
    ENVIRONMENT "${test_env};PEMRA_WINDOW_TESTS=1;PEMRA_VIRTUAL_DISPLAY=1;PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-badge_screenshot"
    FIXTURES_REQUIRED "${required_fixtures}" TIMEOUT 300
    RESOURCE_LOCK wineprefix-badge_screenshot)
  set_tests_properties(badge_screenshot PROPERTIES RESOURCE_LOCK wineprefix-badge_screenshot)
endif()
