// The mode switch: labels, colours, active controls and the swap of fields.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Snapshot of what a mode switch rewrites. The texts are std::string copies, so a Look keeps its
// values even if the widgets are relabelled later.
struct Look {
  std::string fichier, chemin, split, tooltip;
  Fl_Color colour;
};

Look look_now()
{
  // A std::string can't be built from a null pointer, and the button has no tooltip until a switch
  // sets one, so null is read as "".
  return {I->input_fichier->label(), I->input_chemin->label(), I->btn_split->label(),
          I->btn_split->tooltip() ? I->btn_split->tooltip() : "", I->btn_split->color()};
}

void switch_to(bool join)
{
  // In FLTK, value() changes the button without running its callback, so the handler has to be
  // called by hand, after the new state is set.
  I->check_rassembler->value(join ? 1 : 0);
  rassembler_click(nullptr);
}

void expect_mode(bool join)
{
  const Fl_Color colour = join ? 58 : FL_DARK_BLUE;
  Look look = look_now();
  EXPECT_EQ(look.fichier, join ? "Fichier m001:" : "Fichier à diviser:");
  EXPECT_EQ(look.chemin, join ? "Chemin du rassemblement:" : "Chemin des divisions:");
  EXPECT_EQ(look.split, join ? "&Rassembler" : "&Diviser");
  EXPECT_EQ(look.tooltip, join ? "Rassembler un groupe de fichiers en un fichier\nunique en se "
                                 "basant sur\nle premier fichier *.m001..."
                               : "Diviser un fichier en plusieurs morceaux...");
  // The casts give the braced list a single element type; without them the loop can't deduce one
  // from the mixed widget classes.
  for (Fl_Widget *w : {(Fl_Widget *)I->input_fichier, (Fl_Widget *)I->input_chemin,
                       (Fl_Widget *)I->lbl_titre, (Fl_Widget *)I->lbl_taille_division})
    EXPECT_EQ(w->labelcolor(), colour) << w->label();
  EXPECT_EQ(I->btn_split->color(), colour);
  EXPECT_EQ(I->btn_split->selection_color(), colour);
  // The size controls are greyed in join mode, not hidden; lbl_taille_division is also in the
  // colour list above, so it is both recoloured and deactivated.
  for (Fl_Widget *w : {(Fl_Widget *)I->radio_predefinie, (Fl_Widget *)I->choice_predefinie,
                       (Fl_Widget *)I->radio_autre, (Fl_Widget *)I->input_autre_taille,
                       (Fl_Widget *)I->choice_unite, (Fl_Widget *)I->lbl_taille_division})
    EXPECT_EQ(w->active() != 0, !join);
  EXPECT_EQ(I->lbl_taille_fichier->visible() != 0, !join);
}

}  // namespace

TEST(ModeSwitch, StartsInSplitModeAfterTheFirstSwitch)
{
  start_program();
  expect_mode(false);
  EXPECT_STREQ(precedent_fichier, "");
  EXPECT_STREQ(precedent_chemin, "");
}

TEST(ModeSwitch, BeforeAnySwitchTheWindowHasItsBuiltLook)
{
  // Built without start_program(), so no switch has run: the label still has its capital D, where
  // expect_mode(false) wants "à diviser".
  I = new UserInterface();
  main_window = I->make_window();
  EXPECT_STREQ(I->input_fichier->label(), "Fichier à Diviser:");
  EXPECT_EQ(I->btn_split->tooltip(), nullptr);
  EXPECT_EQ(I->btn_split->selection_color(), 40u);
  EXPECT_EQ(precedent_fichier, nullptr);
}

TEST(ModeSwitch, JoinModeAndBackAppliesEachModesLook)
{
  start_program();
  switch_to(true);
  expect_mode(true);
  switch_to(false);
  expect_mode(false);
}

TEST(ModeSwitch, FieldsSwapWithTheOtherModesTexts)
{
  start_program();
  I->input_fichier->value("/films/a b.avi");
  I->input_chemin->value("/films");
  switch_to(true);
  // The first visit to join mode shows empty fields, because the stored texts start as "" and are
  // exchanged with the split ones.
  EXPECT_STREQ(I->input_fichier->value(), "");
  EXPECT_STREQ(I->input_chemin->value(), "");
  EXPECT_STREQ(precedent_fichier, "/films/a b.avi");
  EXPECT_STREQ(precedent_chemin, "/films");

  I->input_fichier->value("/dl/a b.avi.m001");
  I->input_chemin->value("/out");
  switch_to(false);
  EXPECT_STREQ(I->input_fichier->value(), "/films/a b.avi");
  EXPECT_STREQ(I->input_chemin->value(), "/films");
  switch_to(true);
  EXPECT_STREQ(I->input_fichier->value(), "/dl/a b.avi.m001");
  EXPECT_STREQ(I->input_chemin->value(), "/out");
  // The third switch puts the split texts back in store, so each mode's pair survives repeated
  // round trips.
  EXPECT_STREQ(precedent_fichier, "/films/a b.avi");
}

// The handler swaps on every call, without comparing the button to its former state: the first
// call stores "/x/data", the second brings it back. An odd number of calls would leave the other
// pair showing.
TEST(ModeSwitch, TwoCallsWithoutChangingTheButtonGiveTheFieldsBack)
{
  start_program();
  I->input_fichier->value("/x/data");
  I->input_chemin->value("/x");
  rassembler_click(nullptr);
  rassembler_click(nullptr);
  EXPECT_STREQ(I->input_fichier->value(), "/x/data");
  EXPECT_STREQ(I->input_chemin->value(), "/x");
  expect_mode(false);
}

TEST(ModeSwitch, SizeSettingsSurviveAVisitToJoinMode)
{
  start_program();
  // Values chosen to be recognisable after the round trip, which must only disable or hide these
  // controls, never reset them.
  I->choice_predefinie->value(5);
  I->radio_predefinie->value(0);
  I->radio_autre->value(1);
  I->input_autre_taille->value("12.5");
  I->choice_unite->value(1);
  I->lbl_taille_fichier->copy_label("1.00 Ko");
  switch_to(true);
  switch_to(false);
  EXPECT_EQ(I->choice_predefinie->value(), 5);
  EXPECT_EQ(I->radio_autre->value(), 1);
  EXPECT_STREQ(I->input_autre_taille->value(), "12.5");
  EXPECT_EQ(I->choice_unite->value(), 1);
  EXPECT_STREQ(I->lbl_taille_fichier->label(), "1.00 Ko");
}
