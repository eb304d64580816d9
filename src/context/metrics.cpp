#include "context/metrics.h"

#include <cstdint>

namespace pemra {
namespace {

int scaled(int base, double s) { return static_cast<std::int32_t>(base * s + 0.5); }

}  // namespace

UiMetrics uiMetricsFor(double s) {
  UiMetrics m;
  m.uiScale = s;
  m.cardW = scaled(360, s);
  m.cardPad = scaled(14, s);
  m.rowH = scaled(46, s);
  m.cardGap = scaled(14, s);
  m.headH = scaled(44, s);
  m.panelMargin = scaled(14, s);
  m.titleFontH = scaled(-16, s);
  m.rowFontH = scaled(-14, s);
  m.smallFontH = scaled(-12, s);
  m.glyphFontH = scaled(-15, s);
  m.pillFontH = scaled(-11, s);
  m.cornerR = 16 * s;
  m.floatSize = scaled(60, s);
  return m;
}

}  // namespace pemra
