// The progress window: bars and piece line, redraws only on a change,
// centred over the main window, deaf to the keyboard.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/morcel.h"
#include "morcel/progress.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(ProgressWindow, IsBuiltHiddenAndModal)
{
  EXPECT_FALSE(progress.shown());
  EXPECT_STREQ(progress.label(), "Progression...");
  EXPECT_EQ(progress.w(), 238);
  EXPECT_EQ(progress.h(), 105);
  EXPECT_TRUE(progress.modal());
  EXPECT_STREQ(progress.pbar_general->label(), "0%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "0%");
  EXPECT_STREQ(progress.lbl_fichier->label(), "Fichier:");
  EXPECT_EQ(progress.pbar_general->maximum(), 100);
  EXPECT_EQ(progress.pbar_general->selection_color(), 175u);
}

TEST(ProgressWindow, ValueSetsBarsAndLineAndRedrawsOnlyOnAChange)
{
  start_program();
  long before = progress_redraws;
  progress.value(-1, -1, nullptr);
  EXPECT_EQ(progress_redraws, before) << "nothing to change: no redraw";

  progress.value(42, 7, "film.avi.m001");
  EXPECT_EQ(progress_redraws, before + 1);
  EXPECT_STREQ(progress.pbar_general->label(), "42%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "7%");
  EXPECT_EQ(progress.pbar_general->value(), 42);
  EXPECT_STREQ(progress.lbl_fichier->label(), "film.avi.m001");

  progress.value(42, 7, nullptr);
  EXPECT_EQ(progress_redraws, before + 1) << "same percentages: no redraw";
  progress.value(-1, 8, nullptr);
  EXPECT_EQ(progress_redraws, before + 2);
  EXPECT_STREQ(progress.pbar_general->label(), "42%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "8%");
  progress.value(42, 8, "film.avi.m002");
  EXPECT_EQ(progress_redraws, before + 3) << "a new piece name alone is a change";
}

TEST(ProgressWindow, TheNextOperationStartsFromZero)
{
  start_program();
  progress.value(100, 100, "x.m009");
  progress.value(0, 0, "");
  EXPECT_STREQ(progress.pbar_general->label(), "0%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "0%");
  EXPECT_EQ(progress.pbar_fichier->value(), 0);
  EXPECT_STREQ(progress.lbl_fichier->label(), "");
}

TEST(ProgressWindow, APieceNameWithAnAtShowsLiterally)
{
  start_program();
  progress.value(-1, -1, "a@b.m001");
  EXPECT_STREQ(progress.lbl_fichier->label(), "a@@b.m001");
}

TEST(ProgressWindow, ShowCentresOverTheMainWindowWhereverItIs)
{
  start_program();
  main_window->position(300, 200);
  main_window->show();
  progress.show();
  EXPECT_TRUE(progress.shown());
  EXPECT_EQ(progress.x(), 300 + (310 - 238) / 2);
  EXPECT_EQ(progress.y(), 200 + (315 - 105) / 2);
  progress.hide();
  main_window->position(10, 20);
  progress.show();
  EXPECT_EQ(progress.x(), 10 + 36);
  EXPECT_EQ(progress.y(), 20 + 105);
  progress.hide();
  EXPECT_FALSE(progress.shown());
}

TEST(ProgressWindow, SwallowsKeyPresses)
{
  start_program();
  main_window->show();
  progress.show();
  EXPECT_EQ(progress.handle(FL_KEYBOARD), 1);
  progress.hide();
}
