// Drag and drop onto the main window. Desktops send a list of URIs
// (text/uri-list), some programs plain paths; the first local file is
// taken, as the command line takes its file. Nothing is taken while an
// operation runs or a box or window stands over the main window: the drop
// is refused, and the source shows it.
#include "app/take_drop.h"

#include "Fl_Nice.h"
#include "app/arguments.h"
#include "engine/translate.h"

#include <cstring>
#include <unistd.h>

static int hex_digit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file: URI on this machine, percent-decoded; false for
// another machine's, or a name no file can have.
static bool file_uri_path(const std::string &uri, std::string *path)
{
  std::string rest = uri.substr(5);  // after "file:"
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(2, slash - 2);
    char own[256] = "";
    gethostname(own, sizeof own - 1);
    if (!host.empty() && host != "localhost" && host != own) return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  // A query or a fragment is no part of the name ('?' and '#' in a name
  // come encoded).
  rest = rest.substr(0, rest.find_first_of("?#"));
  path->clear();
  for (size_t i = 0; i < rest.size(); i++) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 &&
        hex_digit(rest[i + 2]) >= 0) {
      const char byte = (char)(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2]));
      if (byte == '\0') return false;
      *path += byte;
      i += 2;
    } else {
      *path += rest[i];  // a bare '%' from a careless source stays itself
    }
  }
  return true;
}

Dropped read_drop(const char *text, size_t length)
{
  const std::string all(text, strnlen(text, length));
  Dropped refused{false, ""};
  bool first_entry = true;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of("\r\n", start);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || entry[0] == '#') continue;  // blank lines and comments
    std::string path;
    if (entry[0] == '/') return {true, entry};
    if (entry.compare(0, 5, "file:") == 0 && file_uri_path(entry, &path)) return {true, path};
    if (first_entry) refused.text = entry;
    first_entry = false;
  }
  return refused;
}

void take_drop(const char *text, size_t length)
{
  const Dropped dropped = read_drop(text, length);
  if (!dropped.file) {
    fn_alert(_("Seul un fichier de cet ordinateur peut être déposé dans la fenêtre, pas:\n%s"),
             dropped.text.c_str());
    return;
  }
  take_file(dropped.text.c_str(), _("déposé dans la fenêtre..."), false);
}
