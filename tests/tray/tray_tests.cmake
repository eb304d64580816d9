# The Windows build's test of the real tray under Wine needs a display for its
# icon and window: it runs once more, alone, on a virtual display. Each test
# that shows windows has a Wine prefix of its own, because one prefix's desktop
# process serves a single display, the one it was first started on.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME test_tray_desktop
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
            "${PROJECT_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:test_tray>"
            "--gtest_filter=WinTray.*")
  set_tests_properties(test_tray_desktop PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-test_tray_desktop;PEMRA_VIRTUAL_DISPLAY=1;PEMRA_TRAY_DESKTOP=1" FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
