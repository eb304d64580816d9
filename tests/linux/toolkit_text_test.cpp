// The toolkit's own text (the tray menu, message boxes) marked as Chinese:
// its Han characters come from the panel's face, not from a second copy of
// the font collection's first (Japanese) face. Needs a display: runs as
// test_linux_toolkit_text on a virtual display of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/linux/gtk_loop.h"
#include "platform/linux/pango_text.h"

namespace pemra::test {
namespace {

// The family of the face that draws the label's first run of text.
std::string familyOfFirstRun(GtkWidget* label) {
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (!line || !line->runs) return "";
  auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
  PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
  std::string family = pango_font_description_get_family(d);
  pango_font_description_free(d);
  return family;
}

std::string panelFamily() {
  auto* face = static_cast<PangoFont*>(const_cast<void*>(linux_backend::faceFor({-14, 400})));
  PangoFontDescription* d = pango_font_describe(face);
  std::string family = pango_font_description_get_family(d);
  pango_font_description_free(d);
  return family;
}

class LinuxToolkitText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PEMRA_TOOLKIT_DESKTOP")) GTEST_SKIP() << "runs as test_linux_toolkit_text";
    ASSERT_TRUE(linux_backend::GtkLoop::instance().initHere());
  }
};

TEST_F(LinuxToolkitText, AMenuEntryDrawsItsHanWithThePanelsFace) {
  GtkWidget* item = gtk_menu_item_new_with_label("待办事项（3）");
  g_object_ref_sink(item);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  const std::string unmarked = familyOfFirstRun(label);
  linux_backend::markChinese(item);
  EXPECT_EQ(familyOfFirstRun(label), panelFamily()) << "unmarked: " << unmarked;
  // A new title keeps the mark.
  gtk_menu_item_set_label(GTK_MENU_ITEM(item), "打开门户");
  EXPECT_EQ(familyOfFirstRun(label), panelFamily());
  g_object_unref(item);
}

TEST_F(LinuxToolkitText, AMessageBoxDrawsItsTextWithThePanelsFace) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", "发现新版本，现在更新吗？");
  linux_backend::markChinese(box);
  // The text sits in the box's own (internal) message area.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  ASSERT_NE(children, nullptr);
  GtkWidget* text = GTK_WIDGET(children->data);
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_LABEL(text));
  EXPECT_EQ(familyOfFirstRun(text), panelFamily());
  gtk_widget_destroy(box);
}

}  // namespace
}  // namespace pemra::test
