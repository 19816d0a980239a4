// The checksum file of a piece set: NAME.sha256 beside the pieces, one line
// a piece in number order, exactly as sha256sum writes them, so that
// `sha256sum -c NAME.sha256` checks the pieces with the standard tools. A
// file of that name is read as sha256sum reads it, whoever wrote it.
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
  CHECKSUMS_OURS,     // every line names a piece of the set: the set's own file
  CHECKSUMS_PIECES,   // names pieces of the set, beside blank lines, comments
                      // or other files' lines
  CHECKSUMS_WHOLE,    // names the rebuilt file, and no piece
  CHECKSUMS_DAMAGED,  // names pieces or the rebuilt file, but a line cannot be read
  CHECKSUMS_UNREADABLE,  // a file that cannot be opened: what it names is unknown
  CHECKSUMS_FOREIGN,  // names neither, or is no file: a user's, never touched
};

// What a checksum file gives for one set, hashes in lower case. A name
// listed twice with two different sums has CONFLICTING_SUMS, which no file
// matches.
struct ChecksumList {
  std::map<int, std::string> pieces;  // by piece number
  std::string whole;                  // of the rebuilt file, empty when not listed
  int unreadable = 0;                 // the first line that cannot be read, from 1
  int error = 0;                      // why the file cannot be opened (UNREADABLE)
};
extern const char *const CONFLICTING_SUMS;

// Reads the checksum file at path for the pieces of name (the source's own
// file name) as `sha256sum -c` reads it: both its line forms, either hex
// case, a carriage return at line ends, blank lines and comments skipped,
// "./" before names. A link is read as the regular file it leads to;
// anything else is never opened. A line naming name.mNNN (001 to 999) or
// name itself is taken; other files' lines are left out.
ChecksumFile read_checksum_file(const char *path, const char *name, ChecksumList *list);

// At start-up, before any hash: the library keeps its tables to the end,
// so that an exit in the middle of an operation (a lost display) leaves
// them to the hashing threads until bye has stopped those.
void keep_hashing_to_the_end();

#endif
