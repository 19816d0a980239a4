// The command-line file: one optional argument, a file to preselect; a first
// piece starts the window in join mode.
#include "Fl_Nice.h"
#include "interface.h"
#include "morcel.h"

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

void get_arguments(int argc, char **argv)
{
  if (argc <= 1) {
    rassembler_click(nullptr);
    return;
  }
  const char *argument = argv[1];
  char absolute[PATH_MAX];
  if (!openable_file(argument) || !make_absolute(absolute, argument)) {
    fn_alert("Erreur, le programme ne peux ouvrir le fichier:\n%s\n(passé en arguments...)",
             argument);
    return;
  }

  if (strcmp(fl_filename_ext(argument), ".m001") == 0) I->check_rassembler->value(1);
  rassembler_click(nullptr);

  if (!I->check_rassembler->value()) update_taille_fichier(absolute);
  set_filename(absolute);
}
