// One loop for every digest: libcrypto's (it uses the processor's SHA
// instructions where there are some) and zlib's CRC-32.
#include "digest.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <new>
#include <unistd.h>

// Hashes a file or a byte range of it into lower-case hex, and gives each digest's hex length and
// labels. digest_of_file hands over to digest_of_range, whose loop feeds each block read either to
// a libcrypto context set up through evp_of or to a running zlib CRC. Both end as raw bytes that
// to_hex turns into text; the caller's string changes only on success.
int digest_hex_length(Digest digest)
{
  switch (digest) {
  case DIGEST_MD5: return 32;
  case DIGEST_SHA1: return 40;
  case DIGEST_SHA256: return 64;
  case DIGEST_SHA512: return 128;
  case DIGEST_CRC32: return 8;
  }
  return 0;
}

const char *digest_tag(Digest digest)
{
  switch (digest) {
  case DIGEST_MD5: return "MD5";
  case DIGEST_SHA1: return "SHA1";
  case DIGEST_SHA256: return "SHA256";
  case DIGEST_SHA512: return "SHA512";
  case DIGEST_CRC32: return "CRC32";
  }
  return "";
}

const char *digest_name(Digest digest)
{
  switch (digest) {
  case DIGEST_MD5: return "MD5";
  case DIGEST_SHA1: return "SHA-1";
  case DIGEST_SHA256: return "SHA-256";
  case DIGEST_SHA512: return "SHA-512";
  case DIGEST_CRC32: return "CRC-32";
  }
  return "";
}

namespace {

struct FreeDigest {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

const EVP_MD *evp_of(Digest digest)
{
  switch (digest) {
  case DIGEST_MD5: return EVP_md5();
  case DIGEST_SHA1: return EVP_sha1();
  case DIGEST_SHA256: return EVP_sha256();
  case DIGEST_SHA512: return EVP_sha512();
  case DIGEST_CRC32: break;
  }
  return nullptr;
}

// Writes two digits a byte, high half first (0xAF gives "af"), and no terminating zero: text needs
// room for 2 * size characters.
void to_hex(const unsigned char *bytes, size_t size, char *text)
{
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; i++) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
}

}  // namespace

int digest_of_file(int fd, Digest digest, std::string *hex, const std::atomic<bool> *stop)
{
  return digest_of_range(fd, digest, 0, -1, hex, stop);
}

int digest_of_range(int fd, Digest digest, int64_t from, int64_t length, std::string *hex,
                    const std::atomic<bool> *stop)
{
  const bool crc = digest == DIGEST_CRC32;
  std::unique_ptr<EVP_MD_CTX, FreeDigest> ctx;
  if (!crc) {
    ctx.reset(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), evp_of(digest), nullptr) != 1) return ENOMEM;
  }
  uLong crc_value = crc32(0L, Z_NULL, 0);
  // It runs on the workers, where nothing may throw: no memory is ENOMEM.
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[DIGEST_BLOCK]);
  if (!block) return ENOMEM;
  // A negative length reads until the file ends. A length of 0 makes end equal from, so nothing is
  // read and the result is the digest of no bytes.
  const off_t end = length < 0 ? -1 : (off_t)(from + length);
  for (off_t at = (off_t)from; end < 0 || at < end;) {
    if (stop && *stop) return ECANCELED;
    // The last read is cut to the range: 600000 bytes take 262144, 262144, then 75712.
    const size_t want =
        end < 0 || end - at >= (off_t)DIGEST_BLOCK ? (size_t)DIGEST_BLOCK : (size_t)(end - at);
    const ssize_t got = pread(fd, block.get(), want, at);
    if (got < 0) {
      // The offset has not moved, so the same block is asked for again, after another look at
      // stop.
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) {
      if (end < 0) break;
      return ENODATA;
    }
    if (crc)
      crc_value = crc32(crc_value, block.get(), (uInt)got);
    else
      EVP_DigestUpdate(ctx.get(), block.get(), (size_t)got);
    // Moves by what was read, not what was asked, so a short read leaves no gap.
    at += got;
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // 0xAB12 gives the bytes 00 00 AB 12, keeping the leading zeros.
  if (crc) {
    // The value's own digits, most significant first.
    for (int i = 0; i < 4; i++) bytes[i] = (unsigned char)(crc_value >> (24 - 8 * i));
    size = 4;
  } else if (EVP_DigestFinal_ex(ctx.get(), bytes, &size) != 1) {
    return ENOMEM;
  }
  char text[2 * EVP_MAX_MD_SIZE];
  to_hex(bytes, size, text);
  try {
    hex->assign(text, 2 * (size_t)size);
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
  return 0;
}
