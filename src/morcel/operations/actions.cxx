// The action button, and the split and the join as the window runs them.
#include "operations/actions.h"

#include "Fl_Nice.h"
#include "engine/pieces.h"
#include "engine/translate.h"
#include "interface.h"
#include "operations/join.h"
#include "operations/split.h"
#include "operations/window_observer.h"
#include "ui/size.h"
#include "ui/windows.h"

#include <FL/filename.H>

#include <cstring>

void btn_split_click(Fl_Widget *)
{
  // Once the user has closed the progress window the main window takes
  // input again: a second operation must not start inside the first.
  if (operation_running) return;

  const char *fichier = I->input_fichier->value();
  if (!fichier || !*fichier) {
    fn_alert(_("Vous devez avant tout sélectionner un fichier..."));
    return;
  }
  const char *chemin = I->input_chemin->value();
  if (!fl_filename_isdir(chemin)) {
    fn_alert(_("Le répertoire \"%s\" est invalide..."), chemin);
    return;
  }
  operation_running = true;
  // What the operation could not allocate ends it here: its files went
  // with their holders on the way out. The warning comes once the memory
  // the failed operation held is free again.
  bool no_memory = false;
  try {
    if (I->check_rassembler->value())
      rassembler();
    else
      diviser();
  } catch (...) {
    no_memory = true;
  }
  operation_running = false;
  if (no_memory) fn_alert(_("Pas assez de mémoire..."));
}

// The fields read once: messages name the file and the folder of this run,
// even if the fields change while the progress window is closed.
static bool read_fields(HeapText *fichier, HeapText *chemin)
{
  fichier->reset(strdup(I->input_fichier->value()));
  chemin->reset(strdup(I->input_chemin->value()));
  if (*fichier && *chemin) return true;
  fn_alert(_("Pas assez de mémoire..."));
  return false;
}

void diviser()
{
  const int64_t size = get_size();
  if (size <= 0) return;
  HeapText fichier, chemin;
  if (!read_fields(&fichier, &chemin)) return;
  RecoveryChoice recovery;
  const int chosen = I->choice_reparation->value();
  if (chosen >= 0 && chosen < I->choice_reparation->size() - 1) {
    recovery.pieces = reparation[chosen].pieces;
    recovery.percent = reparation[chosen].percent;
  }
  WindowObserver window;
  split_file(fichier.get(), chemin.get(), size, window, recovery);
}

void rassembler()
{
  HeapText fichier, chemin;
  if (!read_fields(&fichier, &chemin)) return;
  WindowObserver window;
  join_set(fichier.get(), chemin.get(), window);
}
