// The paths the choosers offer.
#include "ui/remembered.h"

#include "interface.h"
#include "ui/mode.h"
#include "ui/windows.h"

// Loaded by load_config at start-up, kept as they were loaded, released
// by bye.
char *cfg_precedent_fichier = nullptr;
char *cfg_precedent_chemin = nullptr;
char *cfg_precedent_fichier2 = nullptr;
char *cfg_precedent_chemin2 = nullptr;

static bool not_empty(const char *text) { return text && text[0]; }

const char *get_precedent_fichier()
{
  if (not_empty(I->input_fichier->value())) return I->input_fichier->value();
  if (not_empty(precedent_fichier)) return precedent_fichier;
  // The mode matters only at this last step: the check button picks join's remembered file when
  // set and split's when clear, and a null one becomes an empty text.
  const char *loaded =
      I->check_rassembler->value() ? cfg_precedent_fichier2 : cfg_precedent_fichier;
  return loaded ? loaded : "";
}

const char *get_precedent_chemin()
{
  if (not_empty(I->input_chemin->value())) return I->input_chemin->value();
  if (not_empty(precedent_chemin)) return precedent_chemin;
  // Unlike the file, the folder does not depend on the mode: split's remembered folder comes
  // first, join's only when that one is null.
  if (cfg_precedent_chemin) return cfg_precedent_chemin;
  if (cfg_precedent_chemin2) return cfg_precedent_chemin2;
  return "";
}
