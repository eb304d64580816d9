# Crash safety and fault injection. The helpers are real second processes:
# (POSIX) one whose forks save config.json until they are killed, and (Windows)
# one that holds a file open without sharing it.
if(WIN32)
  add_executable(file_holder "${PROJECT_SOURCE_DIR}/tests/helpers/file_holder.cpp")
  target_link_libraries(file_holder PRIVATE pemra_flags shell32)
  add_dependencies(test_faults file_holder)
  target_compile_definitions(test_faults PRIVATE PEMRA_TEST_FILE_HOLDER="$<TARGET_FILE:file_holder>")
  # These cases drive POSIX processes and mount namespaces.
  set(faults_skipped kill_loop_test.cpp namespace_faults_test.cpp)
else()
  # With only the file system calls of the back end, so that it forks quickly.
  add_executable(config_saver "${PROJECT_SOURCE_DIR}/tests/helpers/config_saver.cpp"
    "${PROJECT_SOURCE_DIR}/src/platform/linux/linux_system.cpp"
    "${PROJECT_SOURCE_DIR}/src/platform/linux/linux_clock.cpp")
  target_link_libraries(config_saver PRIVATE pemra_core)
  add_dependencies(test_faults config_saver)
  target_compile_definitions(test_faults PRIVATE PEMRA_TEST_CONFIG_SAVER="$<TARGET_FILE:config_saver>")
  # An open file does not stop a rename here.
  set(faults_skipped held_open_test.cpp)
endif()
list(TRANSFORM faults_skipped PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
set_source_files_properties(${faults_skipped} PROPERTIES HEADER_FILE_ONLY ON)
