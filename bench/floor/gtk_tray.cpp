// The floor of the Linux build's visible work, for the benchmarks only (never
// shipped): a tray icon (a notifier item) with a menu, and one translucent
// window with one line of Chinese text, on the same toolkit as the program.
// Prints "ready" on standard output once the window has been drawn.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 11");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "待你处理 · 3 条审批事项", -1);
  cairo_set_source_rgb(cr, 0.09, 0.14, 0.23);
  cairo_move_to(cr, 12, 10);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  static bool said = false;
  if (!said) {
    said = true;
    std::puts("ready");
    std::fflush(stdout);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("GDK_GL", "disable", 0);  // as the program does: no GL driver for one window
  gtk_init(&argc, &argv);
  AppIndicator* tray = app_indicator_new("pemra-floor", "dialog-information",
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  GtkWidget* menu = gtk_menu_new();
  for (const char* label : {"待你处理（3）", "打开门户", "退出"}) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(tray, GTK_MENU(menu));
  app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  GdkScreen* screen = gtk_widget_get_screen(win);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
  gtk_widget_set_app_paintable(win, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(win), 320, 44);
  gtk_window_move(GTK_WINDOW(win), 40, 40);
  g_signal_connect(win, "draw", G_CALLBACK(onDraw), nullptr);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
