// The language of the texts: gettext's catalogues, found from the
// executable's own path rather than from the environment or the working
// folder, so that a build tree and an installed program each read their
// own.
#include "app/language.h"

#include <climits>
#include <clocale>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MORCELIX_LOCALEDIR_FROM_BINDIR
#define MORCELIX_LOCALEDIR_FROM_BINDIR "../share/locale"
#endif

static bool is_folder(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Installed, the catalogues are in the share folder beside bin; in the
// build tree, in locale/ beside the binary. Empty when the executable
// cannot be found: the texts then stay French.
static std::string catalogue_folder()
{
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string folder = exe;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return "";
  folder.erase(slash);
  const std::string installed = folder + "/" MORCELIX_LOCALEDIR_FROM_BINDIR;
  if (is_folder(installed)) return installed;
  return folder + "/locale";
}

void start_language()
{
  // Not LC_NUMERIC: the program writes and reads its numbers its own way
  // (engine/units.h), with a point, whatever the desktop's.
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  const std::string folder = catalogue_folder();
  if (!folder.empty()) bindtextdomain("morcelix", folder.c_str());
  // The toolkit draws UTF-8 whatever the locale's character set.
  bind_textdomain_codeset("morcelix", "UTF-8");
  textdomain("morcelix");
}
