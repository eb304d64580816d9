#include "platform/linux/pango_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace pemra::linux_backend {
namespace {

constexpr double kDefaultEm = 16.0;

// Bold is drawn from the regular face, its outline widened by a 24th of the
// em (as the font renderer's own emboldening does): at the panel's sizes it
// looks the same as the bold face, which would be a second, large font file
// in memory for a few headings.
constexpr int kBoldFrom = 600;
constexpr double kEmboldenPerEm = 1.0 / 24;

// One font map for the process, so that every drawing thread (the panel's,
// the badge's, the menu's) draws with the same faces: Pango's default map is
// one per thread, and each would load every face again. A map is not safe
// to use from two threads at once, so all Pango work here holds textMu, from
// the layout's making to its end. The map lives as long as the process.
std::mutex textMu;
PangoFontMap* sharedMap() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

struct LayoutFree {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutFree>;
using FontPtr = std::unique_ptr<PangoFontDescription, FontFree>;

FontPtr describe(double em, int weight) {
  FontPtr f(pango_font_description_new());
  pango_font_description_set_family(f.get(), kFontFamily);
  pango_font_description_set_absolute_size(f.get(), em * PANGO_SCALE);
  pango_font_description_set_weight(f.get(),
                                    static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
  return f;
}

// Grey-scale smoothing with light hinting: the image is shown on any
// background, so sub-pixel colours would fringe.
void setSmoothing(PangoLayout* layout) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  PangoContext* ctx = pango_layout_get_context(layout);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  pango_layout_context_changed(layout);
}

// Called with textMu held; em comes from emPixels, which takes it itself.
LayoutPtr layoutFor(cairo_t* cr, const std::string& utf8, double em, int weight) {
  PangoContext* ctx = pango_font_map_create_context(sharedMap());
  pango_cairo_update_context(cr, ctx);
  LayoutPtr layout(pango_layout_new(ctx));
  g_object_unref(ctx);  // the layout holds it
  setSmoothing(layout.get());
  FontPtr f = describe(em, weight);
  pango_layout_set_font_description(layout.get(), f.get());
  pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

// The weight of the face drawn for a weight asked for: bold comes from the regular.
int faceWeight(int weight) { return weight >= kBoldFrom ? 400 : weight; }

// A single line shows line breaks as spaces, as the Windows call does.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Cell height over em size of the back end's font, measured once.
double cellRatio() {
  static std::atomic<double> ratio{0};
  double r = ratio.load();
  if (r > 0) return r;
  std::lock_guard lk(textMu);
  PangoContext* ctx = pango_font_map_create_context(sharedMap());
  FontPtr f = describe(100, 400);
  PangoFontMetrics* m = pango_context_get_metrics(ctx, f.get(), nullptr);
  r = 1.0;
  if (m) {
    double cell = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
    if (cell > 0) r = cell / PANGO_SCALE / 100.0;
    pango_font_metrics_unref(m);
  }
  g_object_unref(ctx);
  ratio.store(r);
  return r;
}

}  // namespace

double emPixels(int height) {
  if (height < 0) return -static_cast<double>(height);
  if (height == 0) return kDefaultEm;
  return height / cellRatio();
}

void paintTextLine(cairo_t* cr, const std::string& utf8, const platform::Font& font, const rect& r,
                   unsigned flags) {
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w <= 0 || h <= 0 || utf8.empty()) return;
  const bool single = flags & platform::kTextSingleLine;
  const double em = emPixels(font.height);
  const bool bold = font.weight >= kBoldFrom;
  std::lock_guard lk(textMu);
  LayoutPtr layout = layoutFor(cr, single ? oneLine(utf8) : utf8, em, faceWeight(font.weight));
  PangoLayout* l = layout.get();
  if (single) pango_layout_set_single_paragraph_mode(l, TRUE);
  const bool centre = flags & platform::kTextCenter;
  if (flags & platform::kTextEndEllipsis) {
    // With a width Pango would wrap; the ellipsis keeps each line whole.
    pango_layout_set_width(l, w * PANGO_SCALE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(l, centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(l, nullptr, &logical);
  double x = r.Left, y = r.Top;
  if (pango_layout_get_width(l) < 0) {
    if (centre) x += (w - logical.width) / 2 - logical.x;
  }
  if (single && (flags & platform::kTextVCenter)) y += (h - logical.height) / 2 - logical.y;
  cairo_save(cr);
  cairo_rectangle(cr, r.Left, r.Top, w, h);
  cairo_clip(cr);
  cairo_move_to(cr, x, y);
  if (bold) {
    pango_cairo_layout_path(cr, l);
    cairo_set_line_width(cr, em * kEmboldenPerEm);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  } else {
    pango_cairo_show_layout(cr, l);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

const void* faceFor(const platform::Font& font) {
  const double em = emPixels(font.height);
  std::lock_guard lk(textMu);
  PangoContext* ctx = pango_font_map_create_context(sharedMap());
  FontPtr f = describe(em, faceWeight(font.weight));
  PangoFont* loaded = pango_font_map_load_font(sharedMap(), ctx, f.get());
  if (loaded) g_object_unref(loaded);  // the map keeps its own
  g_object_unref(ctx);
  return loaded;
}

TextSize measureTextLine(cairo_t* cr, const std::string& utf8, const platform::Font& font) {
  const double em = emPixels(font.height);
  std::lock_guard lk(textMu);
  LayoutPtr layout = layoutFor(cr, oneLine(utf8), em, faceWeight(font.weight));
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  return {logical.width, logical.height};
}

}  // namespace pemra::linux_backend
