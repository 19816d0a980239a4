// The progress window: bars, piece line and speed line, redraws only on a
// change, centred over the main window, deaf to the keyboard but for
// Escape, and its cancel button with its question.
#include <gtest/gtest.h>  // before X11's macros

#include "engine_support.h"
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/ui/progress.h"
#include "morcel/ui/windows.h"
#include "test_support.h"
#include "x_click.h"

#include <FL/x.H>

#include <clocale>
#include <cmath>
#include <regex>
#include <unistd.h>

using engine::Lanes;
using engine::lanes_name;
using fake_nice::Box;

TEST(ProgressWindow, IsBuiltHiddenAndModal)
{
  EXPECT_FALSE(progress.shown());
  EXPECT_STREQ(progress.label(), "Progression...");
  // Grown from 238 x 105 for the speed line and the cancel button.
  EXPECT_EQ(progress.w(), 360);
  EXPECT_EQ(progress.h(), 160);
  EXPECT_TRUE(progress.modal());
  EXPECT_STREQ(progress.pbar_general->label(), "0%");
  EXPECT_STREQ(progress.pbar_fichier->label(), "0%");
  EXPECT_STREQ(progress.lbl_fichier->label(), "Fichier:");
  EXPECT_EQ(progress.pbar_general->maximum(), 100);
  EXPECT_EQ(progress.pbar_general->selection_color(), 175u);
  EXPECT_EQ(progress.pbar_fichier->selection_color(), 175u);

  EXPECT_STREQ(progress.btn_annuler->label(), "Annuler");
  EXPECT_EQ(progress.btn_annuler->shortcut(), FL_Escape);
  EXPECT_EQ(progress.btn_annuler->take_focus(), 0) << "typing must not reach the button";
  // Top to bottom: the bars, the speed line, the button, all inside.
  EXPECT_GE(progress.lbl_vitesse->y(), progress.pbar_fichier->y() + progress.pbar_fichier->h());
  EXPECT_GE(progress.btn_annuler->y(), progress.lbl_vitesse->y() + progress.lbl_vitesse->h());
  for (int i = 0; i < progress.children(); i++) {
    const Fl_Widget *c = progress.child(i);
    EXPECT_GE(c->x(), 0);
    EXPECT_LE(c->x() + c->w(), progress.w());
    EXPECT_LE(c->y() + c->h(), progress.h());
  }
  EXPECT_EQ(progress.pbar_general->w(), progress.lbl_vitesse->w());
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

TEST(ProgressWindow, ShowCentresOverTheMainWindowWhereverItIsButOnTheScreen)
{
  start_program();
  main_window->position(300, 200);
  main_window->show();
  progress.show();
  EXPECT_TRUE(progress.shown());
  EXPECT_EQ(progress.x(), 300 + (310 - 360) / 2);
  EXPECT_EQ(progress.y(), 200 + (343 - 160) / 2);
  progress.hide();
  // It is wider than the main window: at the screen's edge it stays whole.
  // There the toolkit may move a window a pixel in from the edge, to keep
  // a border on the screen when no window manager does.
  main_window->position(10, 20);
  progress.show();
  EXPECT_GE(progress.x(), Fl::x());
  EXPECT_LE(progress.x(), Fl::x() + 1);
  EXPECT_EQ(progress.y(), 20 + 91);
  progress.hide();
  main_window->position(Fl::x() + Fl::w() - 300, Fl::y() + Fl::h() - 100);
  progress.show();
  EXPECT_LE(progress.x() + 360, Fl::x() + Fl::w());
  EXPECT_GE(progress.x() + 360, Fl::x() + Fl::w() - 1);
  EXPECT_LE(progress.y() + 160, Fl::y() + Fl::h());
  EXPECT_GE(progress.y() + 160, Fl::y() + Fl::h() - 1);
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

// --- What a whole split draws ---

namespace {

// The overall bar at each turn of the event loop, which is where the
// window is drawn.
std::vector<int> overall_drawn;
void note_overall(void *) { overall_drawn.push_back((int)progress.pbar_general->value()); }

class SplitRedraws : public testing::TestWithParam<Lanes> {};

}  // namespace

// A percent of the overall bar is a piece here: one at a time, the bar
// moves a percent at a time, one redraw each. Side by side, eight pieces
// are copied at once faster than the window is drawn: it must still move
// a percent at a time, never skipping, and no more often.
TEST_P(SplitRedraws, AboutOneRedrawAPercentAndNoJumps)
{
  TempDir dir;
  const int N = 100;
  const int64_t S = 256 << 10;
  const std::string source = dir / "film.avi";
  const std::string bytes = pattern_bytes((size_t)(N * S - 1000), 9);
  write_file(source, bytes);
  engine::make_dir(dir / "out");
  start_program();
  hooks.sync_descriptor = engine::instant_sync;
  engine::use_lanes(GetParam());
  engine::use_typed_size(std::to_string(S), engine::OCTET);
  engine::choose(source, dir / "out", false);
  fake_nice::answers = {1};
  overall_drawn.clear();
  Fl::add_check(note_overall);
  const long before = progress_redraws;
  const long rounds = lane_rounds;
  engine::press();
  const long redraws = progress_redraws - before;
  Fl::remove_check(note_overall);

  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[1].text.find("La division du fichier"), 0u) << fake_nice::boxes[1].text;
  EXPECT_EQ(lane_rounds > rounds, GetParam() == Lanes::side) << "the pieces went " << lanes_name(GetParam());
  EXPECT_GE(redraws, 95);
  EXPECT_LE(redraws, 110);
  ASSERT_FALSE(overall_drawn.empty());
  int jump = 0;
  for (size_t i = 1; i < overall_drawn.size(); i++)
    jump = std::max(jump, overall_drawn[i] - overall_drawn[i - 1]);
  printf("%s: %ld redraws, the overall bar drawn %zu times, %i percent at most at once\n",
         lanes_name(GetParam()), redraws, overall_drawn.size(), jump);
  EXPECT_LE(jump, 1) << "the overall bar skipped percents";
  EXPECT_EQ(overall_drawn.back(), 100);
  std::string joined;
  for (const std::string &name : engine::piece_names("film.avi", N)) joined += read_file(dir / "out/" + name);
  EXPECT_TRUE(joined == bytes) << "the pieces hold the file";
}

INSTANTIATE_TEST_SUITE_P(Pieces, SplitRedraws, testing::Values(Lanes::one, Lanes::side),
                         [](const testing::TestParamInfo<Lanes> &info) {
                           return std::string(info.param == Lanes::one ? "one_at_a_time" : "side_by_side");
                         });

// --- The cancel button and its question ---

namespace {

const Box stop_split{"ask", "Voulez vous arrêter la division?"};
const Box stop_join{"ask", "Voulez vous arrêter le rassemblement?"};

// The window as an operation shows it.
void show_operation(bool join)
{
  start_program();
  main_window->show();
  progress.begin(1000000, join);
  progress.show();
  progress.value(0, 0, "");
  while (!fl_xid(&progress)) Fl::wait(0.05);
  XSync(fl_display, False);
}

// Sends keys to the progress window as xdotool does, one X event each.
void keys_to_progress(const std::string &keys)
{
  XSync(fl_display, False);
  const std::string command =
      "xdotool key --window " + std::to_string((unsigned long)fl_xid(&progress)) + " " + keys;
  ASSERT_EQ(shell(command), 0);
}

// Lets the program take events until it has shown `count` boxes (5 s at
// most), then every event still queued, so that a box too many shows too.
void until_boxes(size_t count)
{
  for (int i = 0; i < 100 && fake_nice::boxes.size() < count; i++) Fl::wait(0.05);
  for (int i = 0; i < 5; i++) {
    XSync(fl_display, False);
    Fl::check();
  }
}


}  // namespace

TEST(CancelButton, AsksWithTheOperationsWordingAndOnlyYesStops)
{
  const struct {
    bool join;
    int answer;
    Box question;
  } cases[] = {
      {false, 1, stop_split}, {false, 0, stop_split}, {true, 1, stop_join}, {true, 0, stop_join}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.question.text + (c.answer ? " Oui" : " Non"));
    fake_nice::reset();
    show_operation(c.join);
    fake_nice::answers = {c.answer};
    progress.btn_annuler->do_callback();
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{c.question});
    EXPECT_EQ(progress.cancelled(), c.answer == 1);
    // Stopping is the operation's to do: the window stays until it ends.
    EXPECT_TRUE(progress.shown());
    progress.hide();
  }
}

TEST(CancelButton, AfterNoItAsksAgainAfterYesNeverAndBeginForgetsTheStop)
{
  show_operation(false);
  fake_nice::answers = {0, 1};
  progress.btn_annuler->do_callback();
  EXPECT_FALSE(progress.cancelled());
  progress.btn_annuler->do_callback();
  EXPECT_TRUE(progress.cancelled());
  progress.btn_annuler->do_callback();  // stopped already: nothing to ask
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{stop_split, stop_split}));

  progress.begin(1000, true);
  EXPECT_FALSE(progress.cancelled()) << "the next operation starts afresh";
  fake_nice::answers = {1};
  progress.btn_annuler->do_callback();
  EXPECT_EQ(fake_nice::boxes.back(), stop_join);
  EXPECT_TRUE(progress.cancelled());
  progress.hide();
}

// Once the result is taking its name a yes could undo nothing: the button
// is greyed and asks nothing, until the next operation.
TEST(CancelButton, PastStoppingItIsGreyedAndAsksNothingTillTheNextOperation)
{
  show_operation(false);
  progress.past_stopping();
  EXPECT_FALSE(progress.btn_annuler->active());
  progress.btn_annuler->do_callback();
  EXPECT_TRUE(fake_nice::boxes.empty());
  EXPECT_FALSE(progress.cancelled());
  progress.begin(1000, false);
  EXPECT_TRUE(progress.btn_annuler->active());
  fake_nice::answers = {0};
  progress.btn_annuler->do_callback();
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{stop_split});
  progress.hide();
}

TEST(CancelButton, APressWhileTheQuestionIsUpAsksNothingMore)
{
  show_operation(false);
  fake_nice::answers = {0};
  fake_nice::on_box = [](const Box &) { progress.btn_annuler->do_callback(); };
  progress.btn_annuler->do_callback();
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{stop_split});
  progress.hide();
}

TEST(CancelButton, EscapeAsksAndNoOtherKeyDoes)
{
  show_operation(false);
  fake_nice::answers = {0, 1};
  // Keys are taken in order: by the time Escape's question comes, every
  // key before it has been taken too.
  keys_to_progress("Return space q alt+a alt+d KP_Enter Tab ctrl+o Escape");
  until_boxes(1);
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{stop_split});
  EXPECT_FALSE(progress.cancelled());
  // No answered: a second Escape asks again, and yes stops.
  keys_to_progress("Escape");
  until_boxes(2);
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{stop_split, stop_split}));
  EXPECT_TRUE(progress.cancelled());
  progress.hide();
}

TEST(CancelButton, AClickAsksAndLeavesTheKeyboardToTheWindow)
{
  show_operation(true);
  fake_nice::answers = {0, 0};
  click(progress.btn_annuler);
  until_boxes(1);
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{stop_join});
  // A clicked button would take a space as another press.
  keys_to_progress("space Return Escape");
  until_boxes(2);
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{stop_join, stop_join}));
  EXPECT_FALSE(progress.cancelled());
  progress.hide();
}

// --- The speed and time line ---

namespace {

struct Line {
  int64_t copied, total;
  double rate, seconds_left;
  std::string text;
};

std::ostream &operator<<(std::ostream &os, const Line &l)
{
  return os << l.copied << " of " << l.total << " at " << l.rate << ", " << l.seconds_left << " s";
}

class SpeedLine : public testing::TestWithParam<Line> {};

const int64_t MO = 1048576;
const int64_t TOTAL = 1288490189;  // 1228.80 Mo

}  // namespace

TEST_P(SpeedLine, SaysWhatWasCopiedHowFastAndHowLongItWillTake)
{
  const Line &l = GetParam();
  EXPECT_EQ(progress_speed_text(l.copied, l.total, l.rate, l.seconds_left), l.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedLine,
    testing::Values(
        Line{327575142, TOTAL, 85.3 * MO, 12, "312.40 Mo sur 1228.80 Mo — 85.3 Mo/s — 12 s restantes"},
        // Nothing measured yet: the bytes alone.
        Line{0, TOTAL, -1, -1, "0 Octets sur 1228.80 Mo"},
        Line{0, TOTAL, 0, 12, "0 Octets sur 1228.80 Mo"},
        Line{5 * MO, TOTAL, NAN, 12, "5.00 Mo sur 1228.80 Mo"},
        Line{5 * MO, TOTAL, -1, 12, "5.00 Mo sur 1228.80 Mo"},
        // A rate but no time left: not settled, or done.
        Line{5 * MO, TOTAL, 10 * MO, -1, "5.00 Mo sur 1228.80 Mo — 10.0 Mo/s"},
        Line{TOTAL, TOTAL, 10 * MO, 0, "1228.80 Mo sur 1228.80 Mo — 10.0 Mo/s"},
        Line{5 * MO, TOTAL, 10 * MO, NAN, "5.00 Mo sur 1228.80 Mo — 10.0 Mo/s"},
        // Sizes and rates in the units of the size box.
        Line{1024, 1025, 1024, 1, "1024 Octets sur 1.00 Ko — 1024 Octets/s — 1 s restante"},
        Line{1, 2, 0.5, 2, "1 Octets sur 2 Octets — 0 Octets/s — 2 s restantes"},
        Line{1536, 3 * MO, 1536, 2046, "1.50 Ko sur 3.00 Mo — 1.5 Ko/s — 34 min 06 s restantes"},
        Line{MO, 2 * MO + 1, MO, 1, "1024.00 Ko sur 2.00 Mo — 1024.0 Ko/s — 1 s restante"},
        Line{MO + 1, 4096 * MO, MO + 1, 1, "1.00 Mo sur 4096.00 Mo — 1.0 Mo/s — 1 s restante"},
        Line{500 * 1024 * MO, 1000 * 1024 * MO, 2000.04 * MO, 256,
             "512000.00 Mo sur 1024000.00 Mo — 2000.0 Mo/s — 4 min 16 s restantes"},
        // Whole seconds up, then minutes, then hours.
        Line{0, TOTAL, 2 * MO, 0.2, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 1 s restante"},
        Line{0, TOTAL, 2 * MO, 1, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 1 s restante"},
        Line{0, TOTAL, 2 * MO, 1.01, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 2 s restantes"},
        Line{0, TOTAL, 2 * MO, 11.2, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 12 s restantes"},
        Line{0, TOTAL, 2 * MO, 59.5, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 1 min 00 s restantes"},
        Line{0, TOTAL, 2 * MO, 125, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 2 min 05 s restantes"},
        Line{0, TOTAL, 2 * MO, 3599, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 59 min 59 s restantes"},
        Line{0, TOTAL, 2 * MO, 3600, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 1 h 00 min restantes"},
        Line{0, TOTAL, 2 * MO, 3661, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 1 h 01 min restantes"},
        Line{0, TOTAL, 2 * MO, 359999, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — 99 h 59 min restantes"},
        Line{0, TOTAL, 2 * MO, 360000, "0 Octets sur 1228.80 Mo — 2.0 Mo/s — plus de 99 h restantes"},
        Line{0, TOTAL, 1e-9, INFINITY,
             "0 Octets sur 1228.80 Mo — 0 Octets/s — plus de 99 h restantes"}));

// The GTK chooser may switch the program to the desktop's locale, where
// printf writes a comma.
TEST(SpeedLineLocale, KeepsThePointUnderACommaLocale)
{
  TempDir dir;
  if (!use_comma_locale(dir)) SKIP_UNLESS_CI("cannot build a test locale");
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale writes a comma";
  EXPECT_EQ(progress_speed_text(327575142, TOTAL, 85.3 * MO, 12),
            "312.40 Mo sur 1228.80 Mo — 85.3 Mo/s — 12 s restantes");
  setlocale(LC_NUMERIC, "C");
}

TEST(SpeedMeter, FollowsTheRateSmoothlyAndSettlesAfterASecond)
{
  SpeedMeter m;
  m.start(10.0, 0);
  EXPECT_LT(m.rate, 0) << "nothing measured yet";
  m.sample(10.1, 100 * MO);  // closer than a sample: waits
  EXPECT_LT(m.rate, 0);
  m.sample(10.5, 50 * MO);
  EXPECT_DOUBLE_EQ(m.rate, 100.0 * MO) << "the first sample is the rate";
  EXPECT_FALSE(m.settled(10.5));
  m.sample(11.0, 100 * MO);
  EXPECT_DOUBLE_EQ(m.rate, 100.0 * MO) << "a steady copy keeps its rate";
  EXPECT_TRUE(m.settled(11.0));

  // A stall of half a second: the rate falls, but not to nothing.
  m.sample(11.5, 100 * MO);
  EXPECT_NEAR(m.rate, 100.0 * MO * exp(-0.5 / SpeedMeter::SMOOTHING), 1);
  // Back to speed: it climbs back.
  const double after_stall = m.rate;
  m.sample(12.0, 150 * MO);
  EXPECT_GT(m.rate, after_stall);
  EXPECT_LT(m.rate, 100.0 * MO);

  // A pause (the question was up): counting starts again, the rate and
  // the settling are kept.
  const double before_pause = m.rate;
  m.start(20.0, 150 * MO);
  EXPECT_DOUBLE_EQ(m.rate, before_pause);
  EXPECT_TRUE(m.settled(20.0));
  m.sample(20.5, 200 * MO);
  EXPECT_GT(m.rate, before_pause) << "the paused seconds did not count as slow";
}

TEST(SpeedLineInWindow, ShowsBytesAtOnceAndTheRateAndTimeOnceSettled)
{
  start_program();
  main_window->show();
  progress.begin(10 * MO, false);
  EXPECT_STREQ(progress.lbl_vitesse->label(), "0 Octets sur 10.00 Mo");
  progress.show();
  progress.value(0, 0, "");  // the first redraw: the clock starts

  // Counting bytes draws nothing: the line waits for the next redraw.
  const long redraws = progress_redraws;
  for (int64_t b = 1; b <= 100; b++) progress.copied(b * 10000);
  EXPECT_EQ(progress_redraws, redraws);
  EXPECT_STREQ(progress.lbl_vitesse->label(), "0 Octets sur 10.00 Mo");

  usleep(300 * 1000);
  progress.copied(2 * MO);
  progress.value(20, 20, nullptr);
  EXPECT_EQ(progress_redraws, redraws + 1);
  EXPECT_STREQ(progress.lbl_vitesse->label(), "2.00 Mo sur 10.00 Mo") << "not settled yet";

  usleep(900 * 1000);
  progress.copied(5 * MO);
  progress.value(50, 50, nullptr);
  EXPECT_EQ(progress_redraws, redraws + 2);
  const std::string line = progress.lbl_vitesse->label();
  EXPECT_TRUE(std::regex_match(
      line, std::regex("5\\.00 Mo sur 10\\.00 Mo — [0-9]+\\.[0-9] (Mo|Ko)/s — "
                       "([0-9]+ s restantes?|[0-9]+ min [0-9]{2} s restantes)")))
      << line;

  // Done: no time left to tell.
  progress.copied(10 * MO);
  progress.value(100, 100, nullptr);
  EXPECT_TRUE(std::regex_match(std::string(progress.lbl_vitesse->label()),
                               std::regex("10\\.00 Mo sur 10\\.00 Mo — [0-9.]+ (Mo|Ko)/s")))
      << progress.lbl_vitesse->label();

  // The next operation starts with its own total and no rate.
  progress.begin(3 * MO, true);
  EXPECT_STREQ(progress.lbl_vitesse->label(), "0 Octets sur 3.00 Mo");
  progress.hide();
}
