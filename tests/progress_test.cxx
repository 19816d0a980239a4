// The progress window: bars and piece line, redraws only on a change,
// centred over the main window, deaf to the keyboard.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/morcel.h"
#include "morcel/progress.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

namespace {
// Longer than the window's refresh period.
void wait_past_refresh() { usleep(60 * 1000); }
}  // namespace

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

  wait_past_refresh();
  progress.value(42, 7, nullptr);
  EXPECT_EQ(progress_redraws, before + 1) << "same percentages: no redraw";
  progress.value(-1, 8, nullptr);
  EXPECT_EQ(progress_redraws, before + 2);
  EXPECT_STREQ(progress.pbar_general->label(), "42%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "8%");
  wait_past_refresh();
  progress.value(42, 8, "film.avi.m002");
  EXPECT_EQ(progress_redraws, before + 3) << "a new piece name alone is a change";
}

TEST(ProgressWindow, OnlyTheOverallBarRedrawsAtOnceWithinTheRefreshPeriod)
{
  start_program();
  progress.value(10, 0, "a.m001");
  long before = progress_redraws;
  // A burst of piece-bar moves, as small pieces give: changed at once, drawn
  // at most every refresh period.
  for (int p = 1; p <= 50; p++) progress.value(-1, p, nullptr);
  EXPECT_LE(progress_redraws, before + 1) << "a burst is drawn once at most";
  EXPECT_STREQ(progress.pbar_fichier->label(), "50%");
  const long after_burst = progress_redraws;
  progress.value(11, 50, nullptr);
  EXPECT_EQ(progress_redraws, after_burst + 1) << "the overall bar is drawn at once";
  EXPECT_STREQ(progress.pbar_general->label(), "11%");
  wait_past_refresh();
  progress.value(-1, 51, nullptr);
  EXPECT_GT(progress_redraws, before + 1);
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

TEST(ProgressWindow, EscapeLeavesItUpAndTheFramesCloseButtonHidesIt)
{
  start_program();
  main_window->show();
  progress.show();
  Fl::e_number = FL_SHORTCUT;  // how the toolkit passes an unused Escape on
  Fl::e_keysym = FL_Escape;
  progress.do_callback();
  EXPECT_TRUE(progress.shown());
  Fl::e_number = FL_CLOSE;  // the window manager's close request
  progress.do_callback();
  EXPECT_FALSE(progress.shown());
}
