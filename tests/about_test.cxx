// The about window: its texts, its place beside the main window, and the
// ways to hide it.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/morcel.h"
#include "test_support.h"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

TEST(AboutWindow, IsBuiltModalWithItsTexts)
{
  start_program();
  EXPECT_STREQ(about->label(), "A propos du logiciel...");
  EXPECT_EQ(about->w(), 330);
  EXPECT_EQ(about->h(), 420);
  EXPECT_TRUE(about->modal());
  ASSERT_EQ(about->children(), 8);
  EXPECT_STREQ(about->child(0)->label(), "");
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
