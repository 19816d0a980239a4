// The mode switch: split mode or join mode, after the check button.
#include "ui/mode.h"

#include "Fl_Nice.h"
#include "engine/translate.h"
#include "interface.h"
#include "ui/windows.h"

#include <cstdlib>
#include <cstring>

// The other mode's field texts, swapped in at each mode switch; saved as
// that mode's remembered paths at exit, released by bye.
char *precedent_fichier = nullptr;
char *precedent_chemin = nullptr;

enum { COLOUR_JOIN_GREEN = 58 };

struct ModeLook {
  const char *label_fichier;
  const char *label_chemin;
  const char *label_split;
  const char *tooltip_split;
  Fl_Color colour;
};

// The texts are translated where they are shown.
static const ModeLook join_look = {
    N_("Fichier m001:"),
    N_("Chemin du rassemblement:"),
    N_("&Rassembler"),
    N_("Rassembler un groupe de fichiers en un fichier\nunique en se basant sur\nle premier fichier "
       "*.m001..."),
    COLOUR_JOIN_GREEN,
};

static const ModeLook split_look = {
    N_("Fichier à diviser:"),
    N_("Chemin des divisions:"),
    N_("&Diviser"),
    N_("Diviser un fichier en plusieurs morceaux..."),
    FL_DARK_BLUE,
};

static void set_active(Fl_Widget *w, bool active)
{
  if (active)
    w->activate();
  else
    w->deactivate();
}

// Sets everything that differs between the modes on each call, so the result depends on join alone
// and not on the mode shown before.
static void apply_mode(bool join)
{
  const ModeLook &look = join ? join_look : split_look;
  I->input_fichier->label(_(look.label_fichier));
  I->input_chemin->label(_(look.label_chemin));
  I->btn_split->label(_(look.label_split));
  I->btn_split->tooltip(_(look.tooltip_split));
  I->input_fichier->labelcolor(look.colour);
  I->input_chemin->labelcolor(look.colour);
  I->lbl_titre->labelcolor(look.colour);
  I->btn_split->color(look.colour);
  I->btn_split->selection_color(look.colour);

  Fl_Widget *size_controls[] = {I->radio_predefinie, I->choice_predefinie, I->radio_autre,
                                I->input_autre_taille, I->choice_unite, I->lbl_taille_division,
                                I->lbl_reparation, I->choice_reparation};
  // A join takes its pieces as they are, so the division size is greyed out with the rest.
  for (Fl_Widget *w : size_controls) set_active(w, !join);
  I->lbl_taille_division->labelcolor(look.colour);
  I->lbl_reparation->labelcolor(look.colour);

  // The browse button fills this box for a split only.
  if (join)
    I->lbl_taille_fichier->hide();
  else
    I->lbl_taille_fichier->show();
}

// Swaps the fields with the remembered pair. With "a.bin" in the file field and nothing
// remembered, the first click empties the field and remembers "a.bin"; a second click brings it
// back.
void rassembler_click(Fl_Widget *)
{
  // Copied before anything else, because setting a field below replaces the text it returned here.
  char *fichier = strdup(I->input_fichier->value());
  char *chemin = strdup(I->input_chemin->value());
  // Nothing has been swapped yet: the remembered pair is still whole when exit runs bye, which
  // saves the configuration and frees both texts.
  if (!fichier || !chemin) {
    free(fichier);
    free(chemin);
    fn_alert(_("Pas assez de mémoire..."));
    exit(1);
  }
  I->input_fichier->value(precedent_fichier ? precedent_fichier : "");
  I->input_chemin->value(precedent_chemin ? precedent_chemin : "");
  // Freed only once the fields have taken their own copies; the new pair then passes to these
  // globals, which own it until the next click or bye.
  free(precedent_fichier);
  free(precedent_chemin);
  precedent_fichier = fichier;
  precedent_chemin = chemin;

  // The check button already holds its new state when its callback runs, so this is the mode being
  // entered.
  apply_mode(I->check_rassembler->value() != 0);
  main_window->redraw();
}
