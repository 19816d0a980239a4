// The about window: its texts, its place beside the main window, and the
// ways to hide it.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/ui/about.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>
// After gtest: it pulls in Xlib, whose macros (None, Bool) clash with gtest.
#include <FL/fl_draw.H>

#include <string>

TEST(AboutWindow, IsBuiltModalWithItsTexts)
{
  start_program();
  EXPECT_STREQ(about->label(), "A propos du logiciel...");
  EXPECT_EQ(about->w(), 330);
  EXPECT_EQ(about->h(), 420);
  EXPECT_TRUE(about->modal());
  ASSERT_EQ(about->children(), 8);
  // The licence box carries the notice: holder and years, the licence, and
  // the absence of warranty.
  const std::string licence = about->child(0)->label();
  for (const char *part : {"© 2024-2026 Les développeurs de Morcelix\n\n",
                           "Licence publique générale GNU, version 3 ou ultérieure",
                           "(GPL-3.0-or-later)", "SANS AUCUNE GARANTIE"})
    EXPECT_NE(licence.find(part), std::string::npos) << "the licence box lacks: " << part;
  EXPECT_EQ(about->child(1), I->btn_fermer);
  EXPECT_STREQ(I->btn_fermer->label(), "&Fermer");
  EXPECT_STREQ(about->child(2)->label(), "Morcelix");
  EXPECT_STREQ(about->child(4)->label(), "Version 3.2");
  EXPECT_EQ(std::string(about->child(6)->label()), std::string(23, ' '));
  // The texts of our own name no other program, only an example domain.
  EXPECT_NE(std::string(about->child(7)->label()).find("morcelix.example"), std::string::npos);
}

TEST(AboutWindow, OpensFiftyPixelsRightOfAndBelowTheMainWindow)
{
  start_program();
  main_window->position(357, 211);
  main_window->show();
  show_about(nullptr);
  EXPECT_TRUE(about->shown());
  EXPECT_EQ(about->x(), 407);
  EXPECT_EQ(about->y(), 261);
  about_click(nullptr);
  EXPECT_FALSE(about->visible());

  main_window->position(100, 40);
  show_about(nullptr);
  EXPECT_EQ(about->x(), 150);
  EXPECT_EQ(about->y(), 90);
  EXPECT_EQ(about->w(), 330);
}

TEST(AboutWindow, ACloseRequestHidesItAndNothingElse)
{
  start_program();
  main_window->show();
  show_about(nullptr);
  about->do_callback();  // the toolkit's answer to the frame's close button
  EXPECT_FALSE(about->visible());
  EXPECT_TRUE(main_window->visible());
  EXPECT_TRUE(fake_nice::boxes.empty());
}

// Every text is drawn whole: measured as the toolkit lays it out (same
// font, size, wrapping width and inner area), with the fonts of the X server
// the tests run on. The two paragraphs are clipped to their boxes, so they
// must fit them; the one-line labels have no box drawn behind them and may
// overstep it by a pixel or two in height, but not in width.
TEST(AboutWindow, EveryTextFitsInsideItsBox)
{
  start_program();
  fl_open_display();
  int clipped = 0;
  for (int i = 0; i < about->children(); i++) {
    const Fl_Widget *child = about->child(i);
    SCOPED_TRACE("child " + std::to_string(i) + ": " + child->label());
    // The area Fl_Widget::draw_label gives the label.
    int area_w = child->w() - Fl::box_dw(child->box());
    const int area_h = child->h() - Fl::box_dh(child->box());
    if (area_w > 11 && (child->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) area_w -= 6;

    fl_font(child->labelfont(), child->labelsize());
    int text_w = (child->align() & FL_ALIGN_WRAP) ? area_w : 0;
    int text_h = 0;
    fl_measure(child->label(), text_w, text_h, 1);
    EXPECT_LE(text_w, area_w) << "too wide";
    if (child->align() & FL_ALIGN_CLIP) {
      clipped++;
      EXPECT_GT(text_h, 2 * fl_height()) << "a paragraph";
      EXPECT_LE(text_h, area_h) << "too tall: the last lines are cut off";
    } else {
      EXPECT_EQ(text_h, fl_height()) << "more than one line";
    }
  }
  EXPECT_EQ(clipped, 2);  // the licence and the history
}
