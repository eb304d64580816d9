# The Linux desktop back end's libraries: Xlib (XRandR for monitors, the
# shape extension where no compositor runs) for
# the layered windows and the screen, Pango and Cairo for text, GTK 3 with
# the indicator library for the tray and the dialogs. None of them opens a
# display before the program asks for a window, an icon or a box.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PEMRA_X11 REQUIRED IMPORTED_TARGET x11 xrandr xext)
pkg_check_modules(PEMRA_PANGO REQUIRED IMPORTED_TARGET pangocairo cairo)
pkg_check_modules(PEMRA_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 gdk-pixbuf-2.0)
pkg_check_modules(PEMRA_INDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
target_link_libraries(pemra_native PUBLIC PkgConfig::PEMRA_X11 PkgConfig::PEMRA_PANGO
  PkgConfig::PEMRA_GTK PkgConfig::PEMRA_INDICATOR)

# The tray icon the program carries, as a byte array.
pemra_embed_file(pemra_native "${PROJECT_SOURCE_DIR}/assets/tray.ico" kTrayIco)

# The desktop check: draws a window with text on a (virtual) display and
# compares a screenshot's pixels.
add_executable(desktop_check "${PROJECT_SOURCE_DIR}/tools/desktop_check/desktop_check.cpp"
  "${PROJECT_SOURCE_DIR}/tools/desktop_check/notifier_watcher.cpp")
target_link_libraries(desktop_check PRIVATE pemra_native)
if(PEMRA_BUILD_TESTS)
  enable_testing()
  set(_check "$<TARGET_FILE:desktop_check>")
  set(_with_display "${PROJECT_SOURCE_DIR}/scripts/with-display")
  # Bare: no session bus, so a system-tray icon. Notifier: a private bus with
  # the check's stand-in notifier host.
  add_test(NAME desktop_check COMMAND "${_with_display}" "${_check}" "${CMAKE_BINARY_DIR}/desktop_check")
  add_test(NAME desktop_check_notifier
    COMMAND "${_with_display}" dbus-run-session -- "${_check}" "${CMAKE_BINARY_DIR}/desktop_check_notifier")
  # Each on a virtual display of its own, whatever desktop the tests run on;
  # the toolkit's caches at exit are not leaks of ours.
  set_tests_properties(desktop_check desktop_check_notifier PROPERTIES
    ENVIRONMENT "PEMRA_VIRTUAL_DISPLAY=1;ASAN_OPTIONS=detect_leaks=0"
    ENVIRONMENT_MODIFICATION "DBUS_SESSION_BUS_ADDRESS=unset:;XDG_RUNTIME_DIR=unset:"
    TIMEOUT 120)
endif()
