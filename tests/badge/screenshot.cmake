# The real badge window, pending 7, checked by its pixels.
pemra_window_screenshot_test(badge "${CMAKE_CURRENT_LIST_DIR}/badge_show.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/check_badge_shot.py")
