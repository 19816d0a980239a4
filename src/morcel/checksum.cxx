// SHA-256 through OpenSSL's libcrypto (it uses the processor's SHA
// instructions where there are some), and the checksum file's lines.
#include "checksum.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

bool checksums_enabled = true;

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

static bool lower_hex(const std::string &s)
{
  if (s.size() != SHA256_HEX) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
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

ChecksumFile read_checksum_file(const char *path, const char *name,
                                std::map<int, std::string> *hashes)
{
  hashes->clear();
  struct stat st;
  if (lstat(path, &st) != 0) return CHECKSUMS_ABSENT;
  // At most 999 lines of our longest form: anything larger is not ours.
  const std::string base = name;
  const off_t largest = (off_t)999 * (1 + SHA256_HEX + 2 + 2 * ((off_t)base.size() + 5) + 1);
  if (!S_ISREG(st.st_mode) || st.st_size > largest || st.st_size == 0) return CHECKSUMS_FOREIGN;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CHECKSUMS_FOREIGN;
  std::string text((size_t)st.st_size, '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = read(fd, &text[have], text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += (size_t)got;
  }
  close(fd);
  text.resize(have);

  std::map<int, std::string> found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.erase(0, 1);
    if (line.size() < SHA256_HEX + 2 || line.compare(SHA256_HEX, 2, "  ") != 0)
      return CHECKSUMS_FOREIGN;
    const std::string hex = line.substr(0, SHA256_HEX);
    std::string line_name = line.substr(SHA256_HEX + 2);
    if (escaped && !unescape(line.substr(SHA256_HEX + 2), &line_name)) return CHECKSUMS_FOREIGN;
    const int k = piece_number(line_name, base);
    if (!lower_hex(hex) || k < 1 || found.count(k)) return CHECKSUMS_FOREIGN;
    found[k] = hex;
  }
  if (found.empty()) return CHECKSUMS_FOREIGN;
  *hashes = found;
  return CHECKSUMS_OURS;
}
