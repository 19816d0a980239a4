// The set's own checksum file: its lines written as sha256sum writes
// them, and read as every other checksum file of lines (sum_files.h).
#include "checksum.h"

#include "digest.h"
#include "sum_files.h"

#include <openssl/crypto.h>


void keep_hashing_to_the_end() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

int sha256_of_file(int fd, std::string *hex, const std::atomic<bool> *stop)
{
  return digest_of_file(fd, DIGEST_SHA256, hex, stop);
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

const char *const CONFLICTING_SUMS = "two different sums";

ChecksumFile read_checksum_file(const char *path, const char *name, ChecksumList *list)
{
  return read_sum_list(path, name, DIGEST_SHA256, PIECES_M_NUMBERED, list);
}
