# A stand-in installer that the update tests start as a real process.
add_executable(record_start "${CMAKE_CURRENT_LIST_DIR}/helpers/record_start.cpp")
target_link_libraries(record_start PRIVATE pemra_flags)
add_dependencies(test_update record_start)
