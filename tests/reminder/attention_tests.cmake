# The Windows back end's full-screen case needs a display for its window: it
# runs once more, alone, on a virtual display with a Wine prefix of its own.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME test_reminder_desktop
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display"
            "${PROJECT_SOURCE_DIR}/scripts/wine-run" "$<TARGET_FILE:test_reminder>"
            "--gtest_filter=WinFullScreen.*:WinAttention.*")
  set_tests_properties(test_reminder_desktop PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-test_reminder_desktop;PEMRA_VIRTUAL_DISPLAY=1;PEMRA_ATTENTION_DESKTOP=1"
    FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
