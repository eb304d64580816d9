# A stand-in installer that the update tests start as a real process.
add_executable(record_start "${CMAKE_CURRENT_LIST_DIR}/helpers/record_start.cpp")
target_link_libraries(record_start PRIVATE pemra_flags)
add_dependencies(test_update record_start)

# Windows: programs signed at test time for the publisher check under Wine.
if(WIN32)
  find_program(PEMRA_OSSLSIGNCODE osslsigncode)
  find_program(PEMRA_MAKENSIS makensis)
  if(PEMRA_OSSLSIGNCODE AND PEMRA_MAKENSIS)
    add_test(NAME update_signed_programs
      COMMAND "${CMAKE_CURRENT_LIST_DIR}/signed_installers.sh" "${CMAKE_BINARY_DIR}/update_signed"
              "${PROJECT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" "$<TARGET_FILE:record_start>")
    set_tests_properties(update_signed_programs PROPERTIES FIXTURES_SETUP update_signed TIMEOUT 180)
    set_tests_properties(test_update PROPERTIES FIXTURES_REQUIRED "portal_sim;wine;update_signed")
  else()
    message(WARNING "osslsigncode or makensis missing: the publisher check is not tested under Wine")
    set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/publisher_wine_test.cpp"
      PROPERTIES HEADER_FILE_ONLY ON)
  endif()
else()
  set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/publisher_wine_test.cpp"
    PROPERTIES HEADER_FILE_ONLY ON)
endif()
