# The desktop tray as a program of its own (tray_runner), against a session
# bus, a notifier watcher and a system tray of the test's own: test_linux
# skips these cases, and runs them once more, alone, on a virtual display.
add_executable(tray_runner "${PROJECT_SOURCE_DIR}/tests/helpers/tray_runner.cpp")
target_link_libraries(tray_runner PRIVATE pemra_native)
add_dependencies(test_linux tray_runner)
target_compile_definitions(test_linux PRIVATE PEMRA_TEST_TRAY_RUNNER="$<TARGET_FILE:tray_runner>")
add_test(NAME test_linux_tray_desktop
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "$<TARGET_FILE:test_linux>"
          "--gtest_filter=LinuxNotifierTray.*")
# The toolkit's caches at exit are not leaks of ours.
set_tests_properties(test_linux_tray_desktop PROPERTIES
  ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;PEMRA_TRAY_DESKTOP=1;ASAN_OPTIONS=detect_leaks=0"
  ENVIRONMENT_MODIFICATION "DBUS_SESSION_BUS_ADDRESS=unset:;XDG_RUNTIME_DIR=unset:"
  LABELS linux TIMEOUT 300)

# The wake watch's route cases, in a user and network namespace of their own
# where they may add and remove routes; test_linux skips them.
add_test(NAME test_linux_netns
  COMMAND unshare --user --map-root-user --net "$<TARGET_FILE:test_linux>"
          "--gtest_filter=LinuxNetworkWatch.*")
set_tests_properties(test_linux_netns PROPERTIES ENVIRONMENT "PEMRA_OWN_NETNS=1"
  LABELS linux TIMEOUT 120)
# Busy detection on the desktop: a real full-screen X window on a virtual
# display of its own, and a notification daemon of the test's own on a
# private session bus (without a display, so only the bus can answer).
add_test(NAME test_linux_attention_desktop
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "$<TARGET_FILE:test_linux>"
          "--gtest_filter=LinuxAttention.AFullScreen*")
set_tests_properties(test_linux_attention_desktop PROPERTIES
  ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;PEMRA_ATTENTION_DESKTOP=1;ASAN_OPTIONS=detect_leaks=0"
  ENVIRONMENT_MODIFICATION "DBUS_SESSION_BUS_ADDRESS=unset:;XDG_RUNTIME_DIR=unset:"
  LABELS linux TIMEOUT 120)
add_test(NAME test_linux_attention_bus
  COMMAND dbus-run-session -- "$<TARGET_FILE:test_linux>" "--gtest_filter=LinuxAttention.TheDesktops*")
set_tests_properties(test_linux_attention_bus PROPERTIES
  ENVIRONMENT "PEMRA_ATTENTION_BUS=1;ASAN_OPTIONS=detect_leaks=0"
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;DBUS_SESSION_BUS_ADDRESS=unset:;XDG_RUNTIME_DIR=unset:"
  LABELS linux TIMEOUT 120)
# The windows' watch of the root window changes the display's root
# properties, so it runs alone on a virtual display of its own.
add_test(NAME test_linux_x11_root
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "$<TARGET_FILE:test_linux>"
          "--gtest_filter=X11Root.*")
set_tests_properties(test_linux_x11_root PROPERTIES
  ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;PEMRA_X11_ROOT=1;ASAN_OPTIONS=detect_leaks=0"
  LABELS linux TIMEOUT 300)
# The global shortcut and the keys against a real X server of the test's own.
add_test(NAME test_linux_hotkey_desktop
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "$<TARGET_FILE:test_linux>"
          "--gtest_filter=LinuxHotkey.*")
set_tests_properties(test_linux_hotkey_desktop PROPERTIES
  ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;PEMRA_HOTKEY_DESKTOP=1;ASAN_OPTIONS=detect_leaks=0"
  LABELS linux TIMEOUT 120)
# The toolkit's text marked as Chinese, on a virtual display of its own.
add_test(NAME test_linux_toolkit_text
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "$<TARGET_FILE:test_linux>"
          "--gtest_filter=LinuxToolkitText.*")
set_tests_properties(test_linux_toolkit_text PROPERTIES
  ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;PEMRA_TOOLKIT_DESKTOP=1;ASAN_OPTIONS=detect_leaks=0"
  LABELS linux TIMEOUT 120)
