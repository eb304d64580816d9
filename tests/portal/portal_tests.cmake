# The system proxy cases under Wine (system_proxy_wine_test.cpp) change the
# user's proxy settings, so they run only in a prefix, a network and with a
# simulator of their own (system_proxy_wine.sh), never in the build's shared
# prefix; the Linux build has no such settings and leaves them out. Named so
# that -R test_portal takes them.
if(CMAKE_CROSSCOMPILING)
  set_property(TEST test_portal APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-SystemProxyWine.*")
  add_test(NAME test_portal_system_proxy
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/system_proxy_wine.sh" "$<TARGET_FILE:test_portal>"
            "${PROJECT_SOURCE_DIR}")
  set_tests_properties(test_portal_system_proxy PROPERTIES ENVIRONMENT "${test_env}"
    FIXTURES_REQUIRED portal_sim TIMEOUT 600 SKIP_RETURN_CODE 77)
else()
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/system_proxy_wine_test.cpp"
    PROPERTIES HEADER_FILE_ONLY ON)
endif()
