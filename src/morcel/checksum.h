// The checksum file of a piece set: NAME.sha256 beside the pieces, one line
// a piece in number order, exactly as sha256sum writes them, so that
// `sha256sum -c NAME.sha256` checks the pieces with the standard tools.
#ifndef CHECKSUM_H
#define CHECKSUM_H

#include <atomic>
#include <map>
#include <string>

enum { SHA256_HEX = 64 };

// The SHA-256 of a file's whole content, read from its start with pread
// (the descriptor's own position does not move), as 64 lower-case hex
// digits in hex. 0 when done, else the errno of the read; ECANCELED when
// stop became true meanwhile, ENOMEM without the memory for it. It runs on
// the workers, and never throws.
int sha256_of_file(int fd, std::string *hex, const std::atomic<bool> *stop = nullptr);

// The line sha256sum writes for a file: "<hex>  <name>\n", the name's
// backslashes, line feeds and carriage returns escaped, with a backslash
// first on the line when there were any.
std::string checksum_line(const std::string &hex, const std::string &name);

enum ChecksumFile {
  CHECKSUMS_ABSENT,   // nothing at that name
  CHECKSUMS_OURS,     // a checksum file of the pieces of that name
  CHECKSUMS_FOREIGN,  // anything else: a user's file, never touched
};

// Reads the checksum file at path for the pieces of name (the source's own
// file name): ours when it is a regular file (not a link) whose every line,
// and there is at least one, is the line of a piece name.mNNN (001 to 999,
// each once). The hashes then go to *hashes by piece number.
ChecksumFile read_checksum_file(const char *path, const char *name,
                                std::map<int, std::string> *hashes);

// Whether splits write checksum files and joins check them; the benchmark
// turns them off to measure their cost.
extern bool checksums_enabled;

#endif
