// The command-line file: one optional argument, a file to preselect; a first
// piece starts the window in join mode. Also the two options answered on
// the terminal, and the choice of a file named from outside the window.
#include "app/arguments.h"

#include "Fl_Nice.h"
#include "engine/files.h"
#include "engine/pieces.h"
#include "engine/translate.h"
#include "interface.h"
#include "ui/fields.h"
#include "ui/mode.h"
#include "ui/windows.h"

#include <FL/filename.H>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// Can the argument be opened for reading as a file (a regular one: a
// folder, a named pipe or a device is no file to work on)?
static bool openable_file(const char *path) { return exists(path) != 0; }

// Makes path absolute into out (PATH_MAX bytes). False when the result
// would not fit: the caller must not use a cut path, which names another
// file.
static bool make_absolute(char *out, const char *path)
{
  std::string from = path;
  size_t needed = from.size() + 1;
  if (from[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    needed += strlen(cwd) + 1;
    // The toolkit leaves a name starting with '|' as it is (its notation
    // for a pipe); "./" in front makes it an ordinary relative name.
    if (from[0] == '|') from = "./" + from;
  }
  if (needed > PATH_MAX) return false;
  fl_filename_absolute(out, PATH_MAX, from.c_str());
  return true;
}

static const char *const usage = N_(
    "Utilisation: morcelix [FICHIER]\n"
    "             morcelix -- FICHIER\n"
    "             morcelix --split FICHIER --size TAILLE [--to DOSSIER] [--yes] [--quiet]\n"
    "             morcelix --split FICHIER --pieces N [--to DOSSIER] [--yes] [--quiet]\n"
    "             morcelix --join PREMIER.m001 [--to DOSSIER] [--yes] [--delete-pieces]\n"
    "                      [--quiet]\n"
    "             morcelix --check PREMIER.m001\n"
    "             morcelix --repair PREMIER.m001 [--yes] [--quiet]\n"
    "\n"
    "Coupe un fichier en morceaux numérotés (FICHIER.m001, FICHIER.m002, ...)\n"
    "et rassemble de tels morceaux en un seul fichier, octet pour octet.\n"
    "\n"
    "  FICHIER      le fichier choisi à l'ouverture de la fenêtre: un premier\n"
    "               morceau (.m001) pour le rassembler, tout autre fichier\n"
    "               pour le diviser\n"
    "  --           ce qui suit est le nom du fichier, même s'il commence par -\n"
    "  --help       affiche cette aide\n"
    "  --version    affiche la version\n"
    "\n"
    "Sans fenêtre, dans un terminal ou un script:\n"
    "  --split FICHIER       divise FICHIER en FICHIER.m001, FICHIER.m002, ...\n"
    "  --size TAILLE         la taille d'une division: une taille de la fenêtre\n"
    "                        (650ko, \"1.38 MO\") ou un nombre et son unité, o (par\n"
    "                        défaut), K ou Ko, M ou Mo, G ou Go (puissances de\n"
    "                        1024): 64M, 1,5Go\n"
    "  --pieces N            en N divisions (de 2 à 999) de même taille, la\n"
    "                        dernière plus petite\n"
    "  --join PREMIER.m001   rassemble les divisions en un seul fichier\n"
    "  --check PREMIER.m001  vérifie les divisions sans rien écrire, et dit ce\n"
    "                        que leurs fichiers de réparation pourraient refaire\n"
    "  --repair PREMIER.m001 refait à leur place les divisions perdues ou\n"
    "                        endommagées, avec leurs fichiers de réparation\n"
    "  --recovery N          avec --split, écrit des fichiers de réparation\n"
    "  --recovery P%         (FICHIER.par2, FICHIER.vol*.par2) qui refont N\n"
    "                        divisions perdues ou endommagées, ou P % d'entre elles\n"
    "  --to DOSSIER          le dossier des divisions ou du fichier rassemblé\n"
    "                        (par défaut, celui du fichier ou des divisions)\n"
    "  --yes                 répond Oui à toutes les questions (sans terminal,\n"
    "                        la réponse est Non)\n"
    "  --delete-pieces       supprime les divisions une fois le fichier rassemblé\n"
    "  --quiet               n'affiche ni les résultats ni la progression\n"
    "\n"
    "Statut de sortie: 0 succès, 1 échec, refus ou ensemble endommagé,\n"
    "2 mauvaise utilisation, 130 ou 143 après SIGINT ou SIGTERM.\n"
    "\n"
    "Exemples:\n"
    "  morcelix --split film.avi --size 650Mo --yes\n"
    "  morcelix --split film.avi --pieces 3 --to /media/cle --yes\n"
    "  morcelix --join /media/cle/film.avi.m001 --to . --yes --delete-pieces\n"
    "  morcelix --check /media/cle/film.avi.m001\n"
    "  morcelix --split film.avi --size 64M --recovery 5% --yes\n"
    "  morcelix --repair /media/cle/film.avi.m001 --yes\n");

const char *usage_text() { return _(usage); }

int answer_option(int argc, char **argv, FILE *out)
{
  if (argc <= 1) return -1;
  if (strcmp(argv[1], "--help") == 0) {
    fputs(usage_text(), out);
    return 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    fputs("Morcelix 3.2\n", out);
    return 0;
  }
  return -1;
}

bool take_file(const char *name, const char *origin, bool switch_always)
{
  char absolute[PATH_MAX];
  if (!openable_file(name) || !make_absolute(absolute, name)) {
    fn_alert(_("Erreur, le programme ne peux ouvrir le fichier:\n%s\n(%s)"), name, origin);
    return false;
  }

  // A first piece, ours (.m001) or another tool's (.001), is to be joined.
  PieceNaming naming;
  const bool join = first_piece_naming(name, &naming);
  if (switch_always || join != (I->check_rassembler->value() != 0)) {
    I->check_rassembler->value(join ? 1 : 0);
    rassembler_click(nullptr);
  }

  if (!join) {
    // An empty file shows no size: the last file's must not stay.
    I->lbl_taille_fichier->copy_label("");
    I->lbl_taille_fichier->redraw_label();
    update_taille_fichier(absolute);
  }
  set_filename(absolute);
  return true;
}

void get_arguments(int argc, char **argv)
{
  // "--" ends the options: the name after it is a file whatever it looks
  // like. Any other first word is the file, even one starting with "-".
  const int first = argc > 1 && strcmp(argv[1], "--") == 0 ? 2 : 1;
  if (argc <= first) {
    rassembler_click(nullptr);
    return;
  }
  take_file(argv[first], _("passé en arguments..."), true);
}
