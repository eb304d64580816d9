# The panel's tree for screen readers, read under Wine by a program of its own
# on a virtual display (Wine makes no window without one), in a prefix of its
# own as the screenshot tests have: one prefix's desktop serves one display.
if(CMAKE_CROSSCOMPILING)
  add_executable(panel_accessible_wine "${CMAKE_CURRENT_LIST_DIR}/accessible_wine.cpp")
  target_link_libraries(panel_accessible_wine PRIVATE pemra_native oleacc oleaut32 uuid)
  add_test(NAME panel_accessible_wine
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" "${PROJECT_SOURCE_DIR}/scripts/wine-run"
            "$<TARGET_FILE:panel_accessible_wine>")
  set_tests_properties(panel_accessible_wine PROPERTIES
    ENVIRONMENT "PEMRA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-panel_accessible;PEMRA_VIRTUAL_DISPLAY=1"
    FIXTURES_REQUIRED wine TIMEOUT 300 PASS_REGULAR_EXPRESSION "ok: 0 faults")
endif()
