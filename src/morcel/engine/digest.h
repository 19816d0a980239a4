// The digests checksum files give: MD5, SHA-1, SHA-256 and SHA-512 through
// libcrypto, CRC-32 through zlib, of a file's whole content.
#ifndef DIGEST_H
#define DIGEST_H

#include <atomic>
#include <cstdint>
#include <string>

enum Digest { DIGEST_MD5, DIGEST_SHA1, DIGEST_SHA256, DIGEST_SHA512, DIGEST_CRC32 };

// The bytes one read of digest_of_file takes.
enum { DIGEST_BLOCK = 1 << 18 };

// The number of hex digits of the digest: 32, 40, 64, 128 and 8.
int digest_hex_length(Digest digest);

// The tag of its tagged lines, "MD5 (name) = hex": "MD5", "SHA1",
// "SHA256", "SHA512"; "CRC32" for CRC-32, which the sum tools give none.
const char *digest_tag(Digest digest);

// Its name in messages: "MD5", "SHA-1", "SHA-256", "SHA-512", "CRC-32".
const char *digest_name(Digest digest);

// The digest of a file's whole content, read from its start with pread
// (the descriptor's own position does not move), as lower-case hex digits
// in hex (CRC-32: its value as 8 digits, as SFV files write it). 0 when
// done, else the errno of the read; ECANCELED when stop became true
// meanwhile, ENOMEM without the memory for it. It runs on the workers, and
// never throws.
int digest_of_file(int fd, Digest digest, std::string *hex,
                   const std::atomic<bool> *stop = nullptr);

// The same of length bytes of the file from offset at: the split hashes
// each piece's range of the source, whose pages the copy has just read,
// rather than the piece read back. ENODATA when the file ends before the
// range does (it was cut short meanwhile).
int digest_of_range(int fd, Digest digest, int64_t at, int64_t length, std::string *hex,
                    const std::atomic<bool> *stop = nullptr);

#endif
