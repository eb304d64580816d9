# The real card panel with its three cards, checked by its pixels.
pemra_window_screenshot_test(panel "${CMAKE_CURRENT_LIST_DIR}/panel_show.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/check_panel_shot.py")
