// Checksum files of every form read here share one reading: the file's
// text, taken line by line, each line giving a name and its sum or
// skipped or unreadable, and one classification from what they named.
#include "sum_files.h"

#include "files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Undoes checksum_line's escapes; false for an escape it never writes.
bool unescape(const std::string &text, std::string *name)
{
  name->clear();
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      *name += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
    case '\\': *name += '\\'; break;
    case 'n': *name += '\n'; break;
    case 'r': *name += '\r'; break;
    default: return false;
    }
  }
  return true;
}

// Larger than any set's own file in any of the forms read here (999 lines
// of at most about 600 bytes): a file past it is read that far, and its
// line at that point counts as cut short.
enum { CHECKSUM_FILE_MAX = 1 << 20 };

// length hex digits, either case, as lower case in *hex.
bool read_hex(const std::string &s, size_t length, std::string *hex)
{
  if (s.size() != length) return false;
  hex->clear();
  for (char c : s) {
    if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    hex->push_back(c);
  }
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

enum LineKind { LINE_SKIPPED, LINE_UNREADABLE, LINE_READ };

// One line, its line feed gone, as the sum tools' -c reads it: skipped
// when empty or a comment; else "<hex> <marker><name>" (marker a space or
// a star, or none) or "TAG (<name>) = <hex>", after blanks, with a
// backslash first when the name is escaped. The name stops at a NUL byte,
// where the tools' does.
LineKind read_sum_line(std::string line, Digest digest, std::string *hex, std::string *name)
{
  const size_t length = (size_t)digest_hex_length(digest);
  const std::string tag = digest_tag(digest);
  // One carriage return: a file written on Windows.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return LINE_SKIPPED;
  size_t at = 0;
  while (at < line.size() && blank(line[at])) at++;
  const bool escaped = at < line.size() && line[at] == '\\';
  if (escaped) at++;
  std::string raw;
  if (line.compare(at, tag.size(), tag) == 0) {
    at += tag.size();
    if (at < line.size() && line[at] == ' ') at++;
    if (at >= line.size() || line[at] != '(') return LINE_UNREADABLE;
    // The name runs to the last parenthesis: it may hold some itself.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close <= at) return LINE_UNREADABLE;
    raw = line.substr(at + 1, close - at - 1);
    size_t eq = close + 1;
    while (eq < line.size() && blank(line[eq])) eq++;
    if (eq >= line.size() || line[eq] != '=') return LINE_UNREADABLE;
    eq++;
    while (eq < line.size() && blank(line[eq])) eq++;
    if (!read_hex(line.substr(eq), length, hex)) return LINE_UNREADABLE;
  } else {
    if (line.size() < at + length + 2 || !read_hex(line.substr(at, length), length, hex) ||
        !blank(line[at + length]))
      return LINE_UNREADABLE;
    at += length + 1;
    // The mode marker, when a name follows it.
    if (at + 1 < line.size() && (line[at] == ' ' || line[at] == '*')) at++;
    raw = line.substr(at);
  }
  raw = raw.substr(0, raw.find('\0'));
  if (!escaped) {
    *name = raw;
  } else if (!unescape(raw, name)) {
    return LINE_UNREADABLE;
  }
  return LINE_READ;
}

// One line of an SFV file: "<name> <crc>", the CRC-32 the last word. The
// format has no escapes and no rule on blanks: those around the line and
// between name and CRC are the layout's (writers pad the names into a
// column), never a name's. Lines of blanks are empty ones.
LineKind read_sfv_line(std::string line, Digest, std::string *hex, std::string *name)
{
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = 0, end = line.size();
  while (start < end && blank(line[start])) start++;
  while (end > start && blank(line[end - 1])) end--;
  if (start == end || line[start] == ';') return LINE_SKIPPED;
  size_t gap = end;
  while (gap > start && !blank(line[gap - 1])) gap--;
  if (!read_hex(line.substr(gap, end - gap), (size_t)digest_hex_length(DIGEST_CRC32), hex))
    return LINE_UNREADABLE;
  while (gap > start && blank(line[gap - 1])) gap--;
  if (gap == start) return LINE_UNREADABLE;
  *name = line.substr(start, gap - start);
  return LINE_READ;
}

// The piece number of a line's name, 1 to 999, or 0 when it names no piece
// of this set.
int piece_number(const std::string &line_name, const std::string &name, PieceNaming naming)
{
  const std::string ext = naming == PIECES_M_NUMBERED ? ".m" : ".";
  if (line_name.size() != name.size() + ext.size() + 3 ||
      line_name.compare(0, name.size(), name) != 0 ||
      line_name.compare(name.size(), ext.size(), ext) != 0)
    return 0;
  int k = 0;
  for (size_t i = name.size() + ext.size(); i < line_name.size(); i++) {
    if (line_name[i] < '0' || line_name[i] > '9') return 0;
    k = k * 10 + (line_name[i] - '0');
  }
  return k;
}

// A name's "./" before it (any number, with extra slashes) names the same
// file in the checksum file's folder.
std::string without_dot_slash(std::string name)
{
  while (name.size() > 2 && name.compare(0, 2, "./") == 0) {
    const size_t start = name.find_first_not_of('/', 1);
    if (start == std::string::npos) break;
    name.erase(0, start);
  }
  return name;
}

// Two lines that give one file two sums: no file can match both.
void add_sum(std::string *listed, const std::string &hex)
{
  if (listed->empty())
    *listed = hex;
  else if (*listed != hex)
    *listed = CONFLICTING_SUMS;
}

// The file's text, at most CHECKSUM_FILE_MAX bytes of it; *cut when there
// was more or a read failed part way. 0 when read, -1 when it is no
// regular file, else the errno of a regular file that cannot be opened.
int read_text(const char *path, std::string *text, bool *cut)
{
  struct stat st;
  // Followed, but a pipe or a device is never opened: that could block.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return errno;
  // What was opened may not be what was looked at.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // As much as the file holds, and one byte more to see whether it grew.
  text->assign((size_t)std::min<off_t>(st.st_size, CHECKSUM_FILE_MAX) + 1, '\0');
  size_t have = 0;
  *cut = false;
  while (have < text->size()) {
    const ssize_t got = read(fd.get(), &(*text)[have], text->size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *cut = true;
    if (got <= 0) break;
    have += (size_t)got;
  }
  if (have > CHECKSUM_FILE_MAX) {
    have = CHECKSUM_FILE_MAX;
    *cut = true;
  }
  text->resize(have);
  return 0;
}

// The text of the file at path, ending, when it was read short, on its last
// whole line; false with *kind when there is none to read: nothing there,
// no regular file, or one that cannot be opened.
bool sums_text(const char *path, ChecksumList *list, std::string *text, bool *cut,
               ChecksumFile *kind)
{
  *list = ChecksumList();
  struct stat st;
  if (lstat(path, &st) != 0) {
    *kind = CHECKSUMS_ABSENT;
    return false;
  }
  // One that names the pieces, for all that is known, and cannot be
  // read (no right to, no descriptor left) must not let them go unchecked.
  const int read = read_text(path, text, cut);
  if (read < 0) {
    *kind = CHECKSUMS_FOREIGN;
    return false;
  }
  if (read > 0) {
    list->error = read;
    *kind = CHECKSUMS_UNREADABLE;
    return false;
  }
  if (*cut) text->erase(text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1);
  return true;
}

using LineReader = LineKind (*)(std::string, Digest, std::string *, std::string *);

// A file of lines each giving one file's sum, read with read_line.
ChecksumFile read_lines(const char *path, const char *name, Digest digest, PieceNaming naming,
                        LineReader read_line, ChecksumList *list)
{
  std::string text;
  bool cut = false;
  ChecksumFile kind;
  if (!sums_text(path, list, &text, &cut, &kind)) return kind;

  const std::string base = name;
  bool only_pieces = true;
  int number = 0;
  for (size_t at = 0; at < text.size(); number++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string hex, line_name;
    const LineKind line = read_line(text.substr(at, end - at), digest, &hex, &line_name);
    at = end + 1;
    if (line != LINE_READ) {
      if (line == LINE_UNREADABLE && !list->unreadable) list->unreadable = number + 1;
      only_pieces = false;
      continue;
    }
    line_name = without_dot_slash(line_name);
    const int k = piece_number(line_name, base, naming);
    if (k >= 1) {
      add_sum(&list->pieces[k], hex);
      continue;
    }
    only_pieces = false;
    if (line_name == base) add_sum(&list->whole, hex);
  }
  if (cut && !list->unreadable) list->unreadable = number + 1;

  if (list->pieces.empty() && list->whole.empty()) {
    *list = ChecksumList();
    return CHECKSUMS_FOREIGN;
  }
  if (list->unreadable) return CHECKSUMS_DAMAGED;
  if (list->pieces.empty()) return CHECKSUMS_WHOLE;
  return only_pieces ? CHECKSUMS_OURS : CHECKSUMS_PIECES;
}

// A size in decimal digits alone, as it fits a 64-bit file offset: more
// than 18 of them past the leading zeros is past any file there can be.
bool read_size(const std::string &s, int64_t *size)
{
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const size_t first = s.find_first_not_of('0');
  if (first != std::string::npos && s.size() - first > 18) return false;
  int64_t value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  *size = value;
  return true;
}

}  // namespace

ChecksumFile read_sum_list(const char *path, const char *name, Digest digest, PieceNaming naming,
                           ChecksumList *list)
{
  return read_lines(path, name, digest, naming, read_sum_line, list);
}

ChecksumFile read_sfv_file(const char *path, const char *name, PieceNaming naming,
                           ChecksumList *list)
{
  return read_lines(path, name, DIGEST_CRC32, naming, read_sfv_line, list);
}

ChecksumFile read_crc_file(const char *path, const char *name, ChecksumList *list, int64_t *size)
{
  *size = -1;
  std::string text;
  bool cut = false;
  ChecksumFile kind;
  if (!sums_text(path, list, &text, &cut, &kind)) return kind;

  bool named = false, sized = false, summed = false;
  int64_t value = -1;
  std::string crc;
  int number = 0;
  for (size_t at = 0; at < text.size(); number++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    const bool pair = eq != std::string::npos;
    const std::string key = line.substr(0, eq), rest = pair ? line.substr(eq + 1) : "";
    bool read = false;
    if (pair && key == "filename" && !named) {
      named = read = true;
      // Only the rebuilt file's name makes the file one of this set.
      if (rest != name) {
        *list = ChecksumList();
        return CHECKSUMS_FOREIGN;
      }
    } else if (pair && key == "size" && !sized) {
      sized = read = read_size(rest, &value);
    } else if (pair && key == "crc32" && !summed) {
      summed = read = read_hex(rest, (size_t)digest_hex_length(DIGEST_CRC32), &crc);
    }
    if (!read && !list->unreadable) list->unreadable = number + 1;
  }
  // A file cut short, or without one of its lines: the line it ends at.
  if ((cut || !sized || !summed) && !list->unreadable) list->unreadable = number + 1;
  if (!named) {
    *list = ChecksumList();
    return CHECKSUMS_FOREIGN;
  }
  if (summed) list->whole = crc;
  if (list->unreadable) return CHECKSUMS_DAMAGED;
  *size = value;
  return CHECKSUMS_WHOLE;
}

std::vector<SumFile> find_sum_files(const std::string &folder, const std::string &name,
                                    PieceNaming naming)
{
  enum Form { LINES, SFV, CRC };
  static const struct {
    const char *ext;
    Digest digest;
    Form form;
  } files[] = {
      {".sha256", DIGEST_SHA256, LINES}, {".sha256sum", DIGEST_SHA256, LINES},
      {".sha512", DIGEST_SHA512, LINES}, {".sha512sum", DIGEST_SHA512, LINES},
      {".sha1", DIGEST_SHA1, LINES},     {".sha1sum", DIGEST_SHA1, LINES},
      {".md5", DIGEST_MD5, LINES},       {".md5sum", DIGEST_MD5, LINES},
      {".sfv", DIGEST_CRC32, SFV},       {".crc", DIGEST_CRC32, CRC},
  };
  const bool separator = !folder.empty() && folder.back() != '/';
  std::vector<SumFile> found;
  for (const auto &file : files) {
    SumFile sums;
    sums.path = folder + (separator ? "/" : "") + name + file.ext;
    sums.digest = file.digest;
    const char *path = sums.path.c_str();
    switch (file.form) {
    case LINES:
      sums.kind = read_sum_list(path, name.c_str(), file.digest, naming, &sums.list);
      break;
    case SFV: sums.kind = read_sfv_file(path, name.c_str(), naming, &sums.list); break;
    case CRC: sums.kind = read_crc_file(path, name.c_str(), &sums.list, &sums.whole_size); break;
    }
    if (sums.kind != CHECKSUMS_ABSENT) found.push_back(std::move(sums));
  }
  return found;
}
