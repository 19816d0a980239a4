// SHA-256 through OpenSSL's libcrypto (it uses the processor's SHA
// instructions where there are some), and the checksum file's lines.
#include "checksum.h"

#include "files.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>


void keep_hashing_to_the_end() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

// A quarter of a mebibyte a read: large enough that the calls cost
// nothing beside the hash, small enough for a few threads to hold.
enum { HASH_BLOCK = 1 << 18 };

struct FreeDigest {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

int sha256_of_file(int fd, std::string *hex, const std::atomic<bool> *stop)
{
  std::unique_ptr<EVP_MD_CTX, FreeDigest> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return ENOMEM;
  // It runs on the workers, where nothing may throw: no memory is ENOMEM.
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[HASH_BLOCK]);
  if (!block) return ENOMEM;
  for (off_t at = 0;;) {
    if (stop && *stop) return ECANCELED;
    const ssize_t got = pread(fd, block.get(), HASH_BLOCK, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.get(), (size_t)got);
    at += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return ENOMEM;
  static const char digits[] = "0123456789abcdef";
  char text[2 * EVP_MAX_MD_SIZE];
  for (unsigned int i = 0; i < size; i++) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  try {
    hex->assign(text, 2 * (size_t)size);
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
  return 0;
}

std::string checksum_line(const std::string &hex, const std::string &name)
{
  std::string escaped;
  bool any = false;
  for (char ch : name) {
    switch (ch) {
    case '\\': escaped += "\\\\"; any = true; break;
    case '\n': escaped += "\\n"; any = true; break;
    case '\r': escaped += "\\r"; any = true; break;
    default: escaped += ch;
    }
  }
  return (any ? "\\" : "") + hex + "  " + escaped + "\n";
}

// Undoes checksum_line's escapes; false for an escape it never writes.
static bool unescape(const std::string &text, std::string *name)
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

const char *const CONFLICTING_SUMS = "two different sums";

// Larger than any set's own file in any of the forms read here (999 lines
// of at most about 600 bytes): a file past it is read that far, and its
// line at that point counts as cut short.
enum { CHECKSUM_FILE_MAX = 1 << 20 };

// 64 hex digits, either case, as lower case in *hex.
static bool read_hex(const std::string &s, std::string *hex)
{
  if (s.size() != SHA256_HEX) return false;
  hex->clear();
  for (char c : s) {
    if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    hex->push_back(c);
  }
  return true;
}

static bool blank(char c) { return c == ' ' || c == '\t'; }

enum LineKind { LINE_SKIPPED, LINE_UNREADABLE, LINE_READ };

// One line, its line feed gone, as sha256sum -c reads it: skipped when
// empty or a comment; else "<hex> <marker><name>" (marker a space or a
// star, or none) or "SHA256 (<name>) = <hex>", after blanks, with a
// backslash first when the name is escaped. The name stops at a NUL byte,
// where sha256sum's does.
static LineKind read_line(std::string line, std::string *hex, std::string *name)
{
  // One carriage return: a file written on Windows.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return LINE_SKIPPED;
  size_t at = 0;
  while (at < line.size() && blank(line[at])) at++;
  const bool escaped = at < line.size() && line[at] == '\\';
  if (escaped) at++;
  std::string raw;
  if (line.compare(at, 6, "SHA256") == 0) {
    at += 6;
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
    if (!read_hex(line.substr(eq), hex)) return LINE_UNREADABLE;
  } else {
    if (line.size() < at + SHA256_HEX + 2 || !read_hex(line.substr(at, SHA256_HEX), hex) ||
        !blank(line[at + SHA256_HEX]))
      return LINE_UNREADABLE;
    at += SHA256_HEX + 1;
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

// The piece number of a line's name, 1 to 999, or 0 when it names no piece
// of this set.
static int piece_number(const std::string &line_name, const std::string &name)
{
  if (line_name.size() != name.size() + 5 || line_name.compare(0, name.size(), name) != 0)
    return 0;
  const char *ext = line_name.c_str() + name.size();
  if (ext[0] != '.' || ext[1] != 'm') return 0;
  int k = 0;
  for (int i = 2; i < 5; i++) {
    if (ext[i] < '0' || ext[i] > '9') return 0;
    k = k * 10 + (ext[i] - '0');
  }
  return k;
}

// A name's "./" before it (any number, with extra slashes) names the same
// file in the checksum file's folder.
static std::string without_dot_slash(std::string name)
{
  while (name.size() > 2 && name.compare(0, 2, "./") == 0) {
    const size_t start = name.find_first_not_of('/', 1);
    if (start == std::string::npos) break;
    name.erase(0, start);
  }
  return name;
}

// Two lines that give one file two sums: no file can match both.
static void add_sum(std::string *listed, const std::string &hex)
{
  if (listed->empty())
    *listed = hex;
  else if (*listed != hex)
    *listed = CONFLICTING_SUMS;
}

// The file's text, at most CHECKSUM_FILE_MAX bytes of it; *cut when there
// was more or a read failed part way. 0 when read, -1 when it is no
// regular file, else the errno of a regular file that cannot be opened.
static int read_text(const char *path, std::string *text, bool *cut)
{
  struct stat st;
  // Followed, but a pipe or a device is never opened: that could block.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
  fd.reset();
  if (have > CHECKSUM_FILE_MAX) {
    have = CHECKSUM_FILE_MAX;
    *cut = true;
  }
  text->resize(have);
  return 0;
}

ChecksumFile read_checksum_file(const char *path, const char *name, ChecksumList *list)
{
  *list = ChecksumList();
  struct stat st;
  if (lstat(path, &st) != 0) return CHECKSUMS_ABSENT;
  std::string text;
  bool cut = false;
  // One that names the pieces, for all that is known, and cannot be
  // read (no right to, no descriptor left) must not let them go unchecked.
  const int read = read_text(path, &text, &cut);
  if (read < 0) return CHECKSUMS_FOREIGN;
  if (read > 0) {
    list->error = read;
    return CHECKSUMS_UNREADABLE;
  }
  // A file read short ends, as far as it goes, on its last whole line.
  if (cut) text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);

  const std::string base = name;
  bool only_pieces = true;
  int number = 0;
  for (size_t at = 0; at < text.size(); number++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string hex, line_name;
    const LineKind kind = read_line(text.substr(at, end - at), &hex, &line_name);
    at = end + 1;
    if (kind != LINE_READ) {
      if (kind == LINE_UNREADABLE && !list->unreadable) list->unreadable = number + 1;
      only_pieces = false;
      continue;
    }
    line_name = without_dot_slash(line_name);
    const int k = piece_number(line_name, base);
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
