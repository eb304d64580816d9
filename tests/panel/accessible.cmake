# The panel's tree for screen readers, read under Wine by a program of its own.
if(CMAKE_CROSSCOMPILING)
  add_executable(panel_accessible_wine "${CMAKE_CURRENT_LIST_DIR}/accessible_wine.cpp")
  target_link_libraries(panel_accessible_wine PRIVATE pemra_native oleacc oleaut32 uuid)
  add_test(NAME panel_accessible_wine COMMAND panel_accessible_wine)
  set_tests_properties(panel_accessible_wine PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180
    PASS_REGULAR_EXPRESSION "ok: 0 faults")
endif()
