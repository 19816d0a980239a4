// The remembered paths: the last file and folder of each mode, kept between
// runs in the toolkit's per-user store.
#include "app/config.h"

#include "app/store_check.h"
#include "interface.h"
#include "ui/mode.h"
#include "ui/remembered.h"
#include "ui/size.h"
#include "ui/windows.h"

#include <FL/Fl_Preferences.H>

#include <cstdlib>
#include <cstring>

static const char *const ENTRY_FICHIER = "Division/precedent_fichier";
static const char *const ENTRY_CHEMIN = "Division/precedent_chemin";
static const char *const ENTRY_FICHIER2 = "Rassemblement/precedent_fichier";
static const char *const ENTRY_CHEMIN2 = "Rassemblement/precedent_chemin";
// The recovery files' choice, by its text; "aucun" when absent or unknown.
static const char *const ENTRY_REPARATION = "Division/fichiers_reparation";

static bool not_empty(const char *text) { return text && text[0]; }

// The user's store, $HOME/.fltk/Talvenor/Morcelix.prefs, named by its
// folder: the toolkit then reads the very file that store_ready checked.
static Fl_Preferences open_store()
{
  return Fl_Preferences(store_folder(), "Talvenor", "Morcelix");
}

void load_config()
{
  if (!store_ready()) {
    // A store that cannot be read safely, and could not be moved aside,
    // stays as it is: the run starts with empty paths.
    cfg_precedent_fichier = strdup("");
    cfg_precedent_chemin = strdup("");
    cfg_precedent_fichier2 = strdup("");
    cfg_precedent_chemin2 = strdup("");
    return;
  }
  Fl_Preferences store = open_store();
  store.get(ENTRY_FICHIER, cfg_precedent_fichier, "");
  store.get(ENTRY_CHEMIN, cfg_precedent_chemin, "");
  store.get(ENTRY_FICHIER2, cfg_precedent_fichier2, "");
  store.get(ENTRY_CHEMIN2, cfg_precedent_chemin2, "");
  char chosen[64];
  store.get(ENTRY_REPARATION, chosen, reparation[0].label, sizeof chosen);
  if (!I) return;
  for (int i = 0; reparation[i].label; i++)
    if (strcmp(chosen, reparation[i].label) == 0) I->choice_reparation->value(i);
}

void save_config()
{
  if (!I || !main_window) return;
  // Opening the store reads its file again, which may have changed since
  // the start; one that cannot be read safely is not written over.
  if (!store_ready()) return;
  Fl_Preferences store = open_store();

  const bool join = I->check_rassembler->value() != 0;
  const char *fichier_shown = I->input_fichier->value();
  const char *chemin_shown = I->input_chemin->value();
  const char *fichier_split = join ? precedent_fichier : fichier_shown;
  const char *chemin_split = join ? precedent_chemin : chemin_shown;
  const char *fichier_join = join ? fichier_shown : precedent_fichier;
  const char *chemin_join = join ? chemin_shown : precedent_chemin;

  const struct {
    const char *entry;
    const char *value;
  } entries[] = {
      {ENTRY_FICHIER, not_empty(fichier_split) ? fichier_split : cfg_precedent_fichier},
      {ENTRY_CHEMIN, not_empty(chemin_split) ? chemin_split : cfg_precedent_chemin},
      {ENTRY_FICHIER2, not_empty(fichier_join) ? fichier_join : cfg_precedent_fichier2},
      {ENTRY_CHEMIN2, not_empty(chemin_join) ? chemin_join : cfg_precedent_chemin2},
  };
  // A value still null was never loaded (an exit before the store was
  // read): the stored path stays as it is rather than being cleared.
  for (const auto &e : entries)
    if (e.value) store.set(e.entry, e.value);
  const int chosen = I->choice_reparation->value();
  if (chosen >= 0 && chosen < I->choice_reparation->size() - 1)
    store.set(ENTRY_REPARATION, reparation[chosen].label);
  // The store writes its file as it goes out of scope.
}
