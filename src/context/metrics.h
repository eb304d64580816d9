// The display scale and every size derived from it: the panel's metrics and
// font heights, the card corner radius and the badge's side. They hold their
// base values until applyUIScale has run at start, and never change after.
#pragma once

namespace pemra {

struct UiMetrics {
  double uiScale = 1.0;
  int cardW = 360;
  int cardPad = 14;
  int rowH = 46;
  int cardGap = 14;
  int headH = 44;
  int panelMargin = 14;
  int titleFontH = -16;
  int rowFontH = -14;
  int smallFontH = -12;
  int glyphFontH = -15;
  int pillFontH = -11;
  double cornerR = 16.0;
  int floatSize = 60;
};

// The metrics for a scale factor: each integer is base x s + 0.5 truncated
// toward zero (so a negative half moves toward zero), cornerR is 16 x s.
UiMetrics uiMetricsFor(double s);

}  // namespace pemra
