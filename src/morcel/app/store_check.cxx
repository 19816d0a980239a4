// The preferences store's file, checked before the toolkit reads it.
//
// The toolkit's reader trusts its file. A group line that names no group
// leaves it without a group, and the next line of any kind then crashes it;
// so does a "+" line after a comment; a group name of 128 bytes or more
// overflows its name buffer; a value that ends inside an escape makes it
// read past the value; and its lookups are linear, so a big file keeps it
// busy for minutes. It also opens whatever sits at the file's name, and a
// FIFO there blocks it for good. A file it could not read safely is moved
// aside, so that the user keeps its bytes and the program starts, and saves
// a sound store, again.
#include "app/store_check.h"

#include "engine/files.h"

#include <FL/filename.H>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The store this program writes holds four paths: a few hundred bytes, some
// tens of kilobytes for the longest paths with every byte escaped. A file
// beyond these bounds is not one it wrote.
static const size_t MAX_STORE_BYTES = 256 * 1024;
static const int MAX_STORE_ITEMS = 1000;  // entries, comments and groups
// The reader takes lines in 1,024 bytes and reads the rest of a longer one
// as a line of its own, which may then start with "[" or "+".
static const size_t MAX_LINE = 1000;
// It builds a group's full name in 128 bytes.
static const size_t MAX_GROUP = 100;

// Plain buffers rather than strings: the exit handler, which saves the
// store, runs after the static objects made since its registration are
// destroyed. A name too long for them fills them, and store_ready then
// refuses it.
static char folder[2 * FL_PATH_MAX];
static char file[2 * FL_PATH_MAX];

const char *store_folder()
{
  // Where the toolkit puts the user's store of a vendor: $HOME/.fltk/, or
  // /etc/fltk/ when HOME is not set.
  const char *home = getenv("HOME");
  if (!home)
    snprintf(folder, sizeof folder, "/etc/fltk/Talvenor");
  else
    snprintf(folder, sizeof folder, "%s%s.fltk/Talvenor", home,
             home[0] && home[strlen(home) - 1] == '/' ? "" : "/");
  return folder;
}

const char *store_path()
{
  snprintf(file, sizeof file, "%s/Morcelix.prefs", store_folder());
  return file;
}

// Does every backslash of a stored value start one of the escapes that the
// store writes: "\\", "\n", "\r" or three octal digits? The reader decodes
// others past the end of the value.
static bool escapes_complete(const std::string &value)
{
  const char *v = value.c_str();  // ends with a NUL, which stops each test
  for (size_t i = 0; v[i]; i++) {
    if (v[i] != '\\') continue;
    const char *e = v + i + 1;
    if (e[0] == '\\' || e[0] == 'n' || e[0] == 'r')
      i += 1;
    else if (e[0] >= '0' && e[0] <= '3' && e[1] >= '0' && e[1] <= '7' && e[2] >= '0' && e[2] <= '7')
      i += 3;
    else
      return false;
  }
  return true;
}

// The line from line to next (where the next one starts) as the reader
// keeps it: up to its first CR or LF.
static std::string kept_line(const char *line, const char *next)
{
  size_t kept_size = 0;
  while (line + kept_size < next && line[kept_size] != '\r' && line[kept_size] != '\n')
    kept_size++;
  return std::string(line, kept_size);
}

// A group line, "[name]": the group's name runs to "]" or to the end of
// the line, and must be the top "." or a group below it, short enough for
// the reader's buffer.
static bool group_readable(const std::string &kept)
{
  const size_t bracket = kept.find(']');
  const std::string name =
      kept.substr(1, bracket == std::string::npos ? std::string::npos : bracket - 1);
  if (name != "." && name.compare(0, 2, "./") != 0) return false;
  return name.size() <= MAX_GROUP;
}

bool store_text_readable(const char *text, size_t size)
{
  // A NUL would also end the reader's line where this check does not.
  if (size > MAX_STORE_BYTES || memchr(text, '\0', size)) return false;
  const char *const end = text + size;
  int line_number = 0, items = 0;
  // Whether "+" lines may follow: they add to the value of the last entry.
  bool in_value = false;
  std::string value;
  for (const char *line = text; line < end;) {
    const char *newline = static_cast<const char *>(memchr(line, '\n', end - line));
    const char *next = newline ? newline + 1 : end;
    if (static_cast<size_t>(next - line) > MAX_LINE) return false;
    const std::string kept = kept_line(line, next);
    line = next;
    // The reader skips the three header lines unread.
    if (++line_number <= 3 || kept.empty()) continue;

    if (kept[0] == '+') {
      if (kept.size() == 1) continue;  // skipped by the reader
      if (!in_value) return false;
      value += kept.substr(1);
      continue;
    }
    // Any other line ends the value before it.
    if (!escapes_complete(value)) return false;
    value.clear();
    in_value = false;
    if (kept[0] == '[') {
      if (!group_readable(kept)) return false;
    } else if (kept[0] != ';' && kept[0] != '#') {
      // An entry, "name:value", or a name alone, which has an empty value.
      // A comment has no value at all.
      const size_t colon = kept.find(':');
      if (colon != std::string::npos) value = kept.substr(colon + 1);
      in_value = true;
    }
    if (++items > MAX_STORE_ITEMS) return false;
  }
  return escapes_complete(value);
}

// Reads the regular file at path whole when it is not larger than the
// store can be; false when it is something else or cannot be read.
static bool read_store(const char *path, std::string &bytes)
{
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it
  // does not wait for a writer; fstat then refuses it.
  const Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  bool ok = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size <= static_cast<off_t>(MAX_STORE_BYTES);
  if (ok) {
    // One byte more than allowed, should the file grow meanwhile.
    bytes.resize(MAX_STORE_BYTES + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd.get(), &bytes[got], bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  return ok;
}

// Earlier backups are kept: each damaged file goes to the first free name
// of Morcelix.prefs.bak, Morcelix.prefs.bak.1, .bak.2... up to this many.
static const int MAX_BACKUPS = 1000;

// Moves the file at path to the first free backup name, never over one
// taken: the name is claimed by the move itself, so a backup that appears
// meanwhile is not replaced either. False when none is free or the move
// fails.
static bool move_aside(const char *path)
{
  char aside[sizeof file + 16];
  for (int n = 0; n < MAX_BACKUPS; n++) {
    if (n == 0)
      snprintf(aside, sizeof aside, "%s.bak", path);
    else
      snprintf(aside, sizeof aside, "%s.bak.%d", path, n);
    if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a link, too, fails where a name
    // is taken.
    if (link(path, aside) == 0) return unlink(path) == 0;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool store_ready()
{
  const char *path = store_path();
  // The toolkit cuts a longer name short, and would read another file.
  if (strlen(path) >= FL_PATH_MAX) return false;
  struct stat at_name, target;
  // Nothing at the name (or a folder on the way that is not one): the
  // toolkit finds nothing to read either, and writes a new file if it can.
  if (lstat(path, &at_name) != 0) return true;
  // A link to a file not made yet: the toolkit writes through it, as the
  // user who made the link wants.
  const bool target_known = stat(path, &target) == 0;
  if (!target_known && errno == ENOENT) return true;
  std::string bytes;
  if (target_known && S_ISREG(target.st_mode) && read_store(path, bytes) &&
      store_text_readable(bytes.data(), bytes.size()))
    return true;
  // Anything else at the name, damaged file, folder, FIFO or device, is
  // renamed whole: nothing of it is lost, and the name is free for a new
  // store. When that fails the store is left alone, unread and unwritten.
  return move_aside(path);
}
