// The marks of the portal's states, drawn over the badge in place of its
// counts and over the tray icon's lower right corner: an amber triangle with
// "!" while the token is not valid, a grey disc with a bar while the portal
// cannot be reached. Images are premultiplied blue, green, red, alpha, rows
// top down; the mark is laid over what is there.
#pragma once

#include <cstdint>
#include <span>

#include "context/views.h"

namespace pemra {

enum class StateMark { None, Warning, Offline };

inline StateMark markOf(PortalState s) {
  if (s == PortalState::TokenInvalid) return StateMark::Warning;
  return s == PortalState::Offline ? StateMark::Offline : StateMark::None;
}

// Draws the mark into the square of the given side whose top left corner is
// (x, y) of a w x h image; pixels outside the image are left out.
void drawStateMark(std::span<std::uint8_t> image, int w, int h, StateMark mark, double x, double y,
                   double side);

}  // namespace pemra
