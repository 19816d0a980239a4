// The main window as built: every control where users expect it, with its
// label, shortcut and look; the size controls filled at start-up.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/app/startup.h"
#include "morcel/ui/about.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/size.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <FL/fl_draw.H>

#include <string>

namespace {

struct Placed {
  Fl_Widget *UserInterface::*member;
  int x, y, w, h;
  const char *label;  // null: no label
  int labelsize;
  Fl_Color labelcolor;
  Fl_Font labelfont;
};

// Makes a label comparable by content and printable: two null labels compare equal as "(none)",
// and a null never reaches std::string's constructor, which does not accept it.
std::string text_of(const char *s) { return s ? s : "(none)"; }

// The toolkit stores one-argument callbacks as two-argument ones.
Fl_Callback *as_stored(void (*cb)(Fl_Widget *)) { return (Fl_Callback *)(void (*)())cb; }

}  // namespace

// Checks the layout alone: make_window() is called directly, without start_program(), so nothing
// that start-up fills in or wires is expected here.
TEST(MainWindow, ControlsStandWhereTheLayoutPutsThem)
{
  I = new UserInterface();
  main_window = I->make_window();
  using U = UserInterface;
  // The members hold widgets of several classes: look at each as a widget.
  auto m = [](auto U::*member) { return reinterpret_cast<Fl_Widget *U::*>(member); };
  // The rows follow the order in which the window's children were added, because the loop below
  // walks both together. A new control needs its row at the matching place, and the child count
  // raised.
  const Placed table[] = {
      {m(&U::lbl_titre), 66, 16, 178, 30, "Morcelix", 24, FL_DARK_BLUE, FL_HELVETICA_BOLD},
      {m(&U::lbl_taille_fichier), 154, 55, 105, 15, nullptr, 10, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::input_fichier), 25, 71, 235, 23, "Fichier à Diviser:", 12, FL_DARK_BLUE, FL_HELVETICA_BOLD},
      {m(&U::btn_browse_file), 264, 71, 23, 23, "...", 11, FL_FOREGROUND_COLOR, FL_HELVETICA_BOLD},
      {m(&U::input_chemin), 25, 111, 235, 23, "Chemin des divisions:", 12, FL_DARK_BLUE, FL_HELVETICA_BOLD},
      {m(&U::btn_browse_dir), 264, 111, 23, 23, "...", 11, FL_FOREGROUND_COLOR, FL_HELVETICA_BOLD},
      {m(&U::lbl_taille_division), 31, 145, 154, 15, "Taille d'une division:", 12, FL_DARK_BLUE, FL_HELVETICA_BOLD},
      {m(&U::radio_predefinie), 32, 166, 122, 19, "Taille &prédéfinie:", 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::choice_predefinie), 156, 166, 121, 21, nullptr, 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::radio_autre), 32, 191, 122, 19, "Autre &Taille:", 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::input_autre_taille), 156, 191, 67, 21, nullptr, 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::choice_unite), 228, 191, 49, 21, nullptr, 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::lbl_reparation), 25, 233, 131, 21, "Fichiers de réparation:", 11, FL_DARK_BLUE, FL_HELVETICA},
      {m(&U::choice_reparation), 157, 233, 128, 21, nullptr, 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::check_rassembler), 25, 261, 260, 30, "Rassembler des divisions", 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::btn_split), 102, 301, 103, 24, "&Diviser", 12, FL_BACKGROUND2_COLOR, FL_HELVETICA_BOLD},
      {m(&U::btn_quitter), 24, 301, 73, 24, "&Quitter", 12, FL_FOREGROUND_COLOR, FL_HELVETICA},
      {m(&U::btn_about), 210, 301, 75, 24, "&A propos", 12, FL_FOREGROUND_COLOR, FL_HELVETICA_ITALIC},
  };
  EXPECT_STREQ(main_window->label(), "Morcelix 3.2");
  EXPECT_EQ(main_window->w(), 310);
  EXPECT_EQ(main_window->h(), 343);
  // With no resizable widget, the toolkit does not stretch the controls, so the fixed coordinates
  // in the table hold.
  EXPECT_EQ(main_window->resizable(), nullptr);
  ASSERT_EQ(main_window->children(), 19);  // the table's eighteen and the frame
  int child = 0;
  for (const Placed &p : table) {
    Fl_Widget *w = I->*(p.member);
    SCOPED_TRACE(text_of(p.label) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    // Rows 0 to 5 match children 0 to 5. Row 6, the size caption, is compared with child 7, and
    // from there the child index stays one ahead, up to row 17 against child 18.
    if (child == 6) child++;  // the frame around the size controls comes before its caption
    EXPECT_EQ(main_window->child(child++), w) << "creation order";
    EXPECT_EQ(w->x(), p.x);
    EXPECT_EQ(w->y(), p.y);
    EXPECT_EQ(w->w(), p.w);
    EXPECT_EQ(w->h(), p.h);
    EXPECT_EQ(text_of(w->label()), text_of(p.label));
    EXPECT_EQ(w->labelsize(), p.labelsize);
    EXPECT_EQ(w->labelcolor(), p.labelcolor);
    EXPECT_EQ(w->labelfont(), p.labelfont);
  }
  // The frame has no row in the table, so it is found by its position among the children and
  // checked on its own.
  Fl_Widget *frame = main_window->child(6);
  EXPECT_EQ(frame->box(), FL_ENGRAVED_BOX);
  EXPECT_EQ(frame->x(), 25);
  EXPECT_EQ(frame->y(), 152);
  EXPECT_EQ(frame->w(), 260);
  EXPECT_EQ(frame->h(), 70);
}

TEST(MainWindow, ShortcutsTooltipsAndLook)
{
  I = new UserInterface();
  main_window = I->make_window();
  EXPECT_EQ(I->btn_browse_file->shortcut(), FL_CTRL + 'o');
  EXPECT_EQ(I->btn_browse_dir->shortcut(), FL_CTRL + 'd');
  EXPECT_STREQ(I->btn_browse_file->tooltip(), "Parcourir pour trouver le fichier... Racourcis: CTRL-O");
  EXPECT_STREQ(I->btn_browse_dir->tooltip(), "Choisir le répertoire... Racourcis: CTRL-d");
  EXPECT_STREQ(I->check_rassembler->tooltip(),
               "Choisir si l'on doit diviser ou rassembler des fichiers...");
  EXPECT_STREQ(I->btn_quitter->tooltip(), "Quitter le logiciel...");
  EXPECT_STREQ(I->btn_about->tooltip(), "Quelques informations sur le programme...");
  EXPECT_EQ(I->input_fichier->color(), 215u);
  EXPECT_EQ(I->input_chemin->color(), 215u);
  EXPECT_EQ(I->choice_predefinie->color(), 207u);
  EXPECT_EQ(I->input_autre_taille->color(), 207u);
  EXPECT_EQ(I->choice_unite->color(), 207u);
  EXPECT_EQ(I->input_autre_taille->type(), FL_FLOAT_INPUT);
  EXPECT_EQ(I->radio_predefinie->type(), FL_RADIO_BUTTON);
  // The preset size is the one selected at first, and the unticked box two lines below means the
  // window opens in split mode.
  EXPECT_EQ(I->radio_predefinie->value(), 1);
  EXPECT_EQ(I->radio_autre->value(), 0);
  EXPECT_EQ(I->check_rassembler->value(), 0);
  EXPECT_EQ(I->btn_split->color(), FL_DARK_BLUE);
  EXPECT_EQ(I->btn_split->box(), FL_ROUND_UP_BOX);
  EXPECT_EQ(I->lbl_titre->labeltype(), FL_EMBOSSED_LABEL);
  // The caption spans y 145 to 160 and the frame starts at 152, so they overlap. The flat box
  // paints a background behind the text and hides the frame's line there; this also needs the
  // caption to be drawn after the frame, hence the creation order checked above.
  EXPECT_EQ(I->lbl_taille_division->box(), FL_FLAT_BOX);
  EXPECT_EQ(main_window->user_data(), (void *)I);
}

TEST(StartUp, FillsTheSizeControls)
{
  start_program();
  const char *presets[] = {"1.38 MO", "650 ko", "1.44 MO", "720 ko", "8 MO",
                           "64 MO",   "128 MO", "256 MO",  "650 MO"};
  ASSERT_EQ(I->choice_predefinie->size(), 10);  // nine items and the menu's end
  for (int i = 0; i < 9; i++) EXPECT_STREQ(I->choice_predefinie->text(i), presets[i]);
  EXPECT_EQ(I->choice_predefinie->value(), 0);
  // Three units and the menu's end, counted as for the presets.
  ASSERT_EQ(I->choice_unite->size(), 4);
  EXPECT_STREQ(I->choice_unite->text(0), "Mo");
  EXPECT_STREQ(I->choice_unite->text(1), "Ko");
  EXPECT_STREQ(I->choice_unite->text(2), "Octet");
  EXPECT_EQ(I->choice_unite->value(), 0);
  // The free size starts with the same figure as the first preset, and the unit selected beside it
  // is Mo.
  EXPECT_STREQ(I->input_autre_taille->value(), "1.38");
}

// The recovery files' line, filled at start-up, shown in split mode on the
// real window and greyed in join mode as the size controls are.
TEST(StartUp, TheRecoveryLineShowsInSplitModeAndGreysInJoinMode)
{
  start_program();
  const char *items[] = {"aucun", "1 division", "2 divisions", "5 % des divisions",
                         "10 % des divisions"};
  ASSERT_EQ(I->choice_reparation->size(), 6);
  for (int i = 0; i < 5; i++) EXPECT_STREQ(I->choice_reparation->text(i), items[i]);
  EXPECT_EQ(I->choice_reparation->value(), 0);
  EXPECT_EQ(I->choice_reparation->color(), 207u);
  // visible_r() looks at the parents as well as the widget, so the window has to be shown before
  // the loop can expect true.
  main_window->show();
  Fl::check();
  Fl_Widget *line[] = {I->lbl_reparation, I->choice_reparation};
  // Going back to 0 at the end checks that leaving join mode makes the line active again, not only
  // that entering it greys the line.
  for (int join : {0, 1, 0}) {
    // Setting the value from code does not run the callback, so the handler is called by hand, as
    // a click would do.
    I->check_rassembler->value(join);
    rassembler_click(nullptr);
    Fl::check();
    for (Fl_Widget *w : line) {
      EXPECT_TRUE(w->visible_r()) << w->label();
      EXPECT_EQ(w->active_r() != 0, !join) << "join " << join;
      // Compared with the size choice too, so the two groups of controls cannot drift apart when
      // the rule for greying changes.
      EXPECT_EQ(w->active_r() != 0, I->choice_predefinie->active_r() != 0);
    }
    EXPECT_EQ(I->lbl_reparation->labelcolor(), I->lbl_taille_division->labelcolor());
  }
  // Side by side in the frame's width, the label and every choice are
  // whole as the toolkit draws them: the choice keeps room for its arrow.
  fl_font(I->lbl_reparation->labelfont(), I->lbl_reparation->labelsize());
  // fl_width() measures in the font set last, hence the fl_font() call before each group of
  // measures. With the laid-out width of 131, the label may take up to 129 pixels.
  EXPECT_LE(fl_width(I->lbl_reparation->label()), I->lbl_reparation->w() - 2);
  fl_font(I->choice_reparation->textfont(), I->choice_reparation->textsize());
  // The arrow is taken as a square a little smaller than the control's height. At the laid-out 128
  // by 21 this gives 17, leaving 128 - 17 - 6 = 105 pixels for the longest item.
  const int arrow = I->choice_reparation->h() - 4;
  for (const char *item : items)
    EXPECT_LE(fl_width(item), I->choice_reparation->w() - arrow - 6) << item;
}

TEST(StartUp, PresetTableHoldsTheByteCounts)
{
  // Units are powers of 1024 and fractions of a byte are dropped: 1.38 x 1048576 = 1447034.88
  // gives 1447034, and 650 x 1024 gives 665600.
  const long long bytes[] = {1447034, 665600, 1509949, 737280, 8388608,
                             67108864, 134217728, 268435456, 681574400};
  for (int i = 0; i < 9; i++) EXPECT_EQ(taille[i].octets, bytes[i]) << taille[i].label;
  // A null label ends the table, after the nine presets.
  EXPECT_EQ(taille[9].label, nullptr);
}

TEST(StartUp, WiresEveryCallback)
{
  start_program();
  EXPECT_EQ(I->btn_quitter->callback(), as_stored(btn_quitter_click));
  // Closing the main window runs the same handler as the quit button, so both ways out behave
  // alike.
  EXPECT_EQ(main_window->callback(), as_stored(btn_quitter_click));
  EXPECT_EQ(I->btn_about->callback(), as_stored(show_about));
  EXPECT_EQ(I->btn_fermer->callback(), as_stored(about_click));
  EXPECT_EQ(I->check_rassembler->callback(), as_stored(rassembler_click));
}

TEST(StartUp, CentresOnTheWorkArea)
{
  Fl_Window w(310, 315);
  center(&w);
  // The work area's own origin is added, since it need not start at 0. On an area 1920 wide, the
  // offset is (1920 - 310) / 2 = 805.
  EXPECT_EQ(w.x(), Fl::x() + (Fl::w() - 310) / 2);
  EXPECT_EQ(w.y(), Fl::y() + (Fl::h() - 315) / 2);
  EXPECT_EQ(w.w(), 310);
  EXPECT_EQ(w.h(), 315);
  // Wider than the work area: the offset truncates toward zero.
  Fl_Window wide(Fl::w() + 11, 100);
  center(&wide);
  // The offset is -11 / 2, which is -5 in C++; rounding down would give -6.
  EXPECT_EQ(wide.x(), Fl::x() - 5);
}

TEST(Exit, QuitEndsWithStatusZero)
{
  // The statement runs in a child process, so quitting ends that child and not the test run.
  // Returning without exiting would fail the test; the empty pattern accepts whatever is printed.
  EXPECT_EXIT(
      {
        start_program();
        btn_quitter_click(nullptr);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Exit, ByeReleasesOnceAndASecondCallDoesNothing)
{
  start_program();
  // Called in the test's own process, as it returns rather than exits, so the globals it resets
  // can be read afterwards.
  bye();
  EXPECT_EQ(I, nullptr);
  EXPECT_EQ(main_window, nullptr);
  EXPECT_EQ(about, nullptr);
  EXPECT_EQ(precedent_fichier, nullptr);
  // A window made now must survive a second call: it finds nothing to do.
  main_window = new Fl_Double_Window(10, 10);
  bye();
  EXPECT_NE(main_window, nullptr);
}

// Once the user has closed the progress window the main window takes input
// again; quitting or opening a chooser inside a running split must not.
TEST(Exit, NoQuitAndNoChooserWhileAnOperationRuns)
{
  TempDir dir;
  // At the first preset's 1447034 bytes, this length takes three divisions: two full ones make
  // 2894068 bytes and 105932 remain. The split is therefore a real one, with more than one file to
  // write.
  write_file(dir / "film.avi", pattern_bytes(3000000));
  start_program();
  I->input_fichier->value((dir / "film.avi").c_str());
  I->input_chemin->value(dir.path.c_str());
  int during = 0;
  fake_nice::on_box = [&during](const fake_nice::Box &box) {
    // Only the first question triggers the attempts. The count is raised before they are made, so
    // a question that one of them asked would return here instead of starting them again.
    if (box.kind != "ask" || during++) return;
    // Tries both ways to quit, then both choosers, while the split is still inside its callback. A
    // quit that went through would end the child with status 0, not 7.
    btn_quitter_click(nullptr);
    main_window->do_callback();
    I->btn_browse_file->do_callback();
    I->btn_browse_dir->do_callback();
  };
  fake_nice::answers = {1};
  EXPECT_EXIT(
      {
        I->btn_split->do_callback();
        exit(fake_nice::chooser_calls.empty() && list_dir(dir.path).size() == 5 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}
