// The file and folder fields, their browse buttons and the size box.
#include "ui/fields.h"

#include "Fl_Nice.h"
#include "engine/files.h"
#include "engine/translate.h"
#include "engine/units.h"
#include "interface.h"
#include "ui/remembered.h"
#include "ui/windows.h"

#include <FL/filename.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The file types the join offers: first pieces only, ours and other
// tools'.
static const FN_PATTERN pattern_rassembler[] = {
    {N_("Première Division"), "m001"},
    {N_("Divisions .001"), "001"},
    {nullptr, nullptr},
};
enum { JOIN_PATTERNS = sizeof pattern_rassembler / sizeof pattern_rassembler[0] };

// The join's file types with their descriptions in the user's language.
static FN_PATTERN *join_patterns()
{
  static FN_PATTERN shown[JOIN_PATTERNS];
  for (int i = 0; i < JOIN_PATTERNS; i++) {
    shown[i] = pattern_rassembler[i];
    if (shown[i].description) shown[i].description = _(shown[i].description);
  }
  return shown;
}

void file_to_dir(char *path)
{
  char *sep = strrchr(path, FN_SEPARATOR);
  if (!sep)
    path[0] = '\0';
  else if (sep == path)
    path[1] = '\0';  // the root stays the root
  else
    *sep = '\0';
}

void set_filename(char *path)
{
  I->input_fichier->value(path);
  file_to_dir(path);
  I->input_chemin->value(path[0] ? path : "./");
}

// Sets the size box's text; the box keeps its own copy, so later uses of
// octet_to_string leave it alone.
static void set_size_box(const char *text)
{
  I->lbl_taille_fichier->copy_label(text);
  // The box has no background of its own: the window repaints under it.
  I->lbl_taille_fichier->redraw_label();
}

void update_taille_fichier(const char *path)
{
  struct stat st;
  if (!Descriptor(open_user_file(path, &st))) return;
  if (st.st_size <= 0) return;
  set_size_box(octet_to_string((int64_t)st.st_size));
}

void btn_browse_file_click(Fl_Widget *)
{
  if (operation_running) return;  // no chooser inside a split or a join
  const bool join = I->check_rassembler->value() != 0;
  const char *title = join ? _("Sélectionnez un fichier m001 pour le rassemblement...")
                           : _("Sélectionnez le fichier à diviser...");
  const char *chosen =
      fn_file_chooser(title, join ? join_patterns() : nullptr, get_precedent_fichier());
  if (!chosen) return;
  if (!exists(chosen)) {
    fn_alert(_("Le fichier\n%s\nn'existe pas..."), chosen);
    return;
  }
  set_size_box("");
  char *copy = strdup(chosen);
  if (!copy) return;
  set_filename(copy);
  free(copy);
  if (!join) update_taille_fichier(chosen);
}

void btn_browse_dir_click(Fl_Widget *)
{
  if (operation_running) return;
  const char *chosen = fn_dir_chooser(_("Sélectionnez le dossier..."), get_precedent_chemin());
  if (chosen) I->input_chemin->value(chosen);
}
