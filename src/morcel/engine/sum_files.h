// The checksum files other tools write beside a set or beside the file it
// rebuilds: the lines of sha256sum, sha512sum, sha1sum and md5sum, SFV
// files of CRC-32s, and the .crc file file managers write beside a split.
// Each is read for one set, into the same classification and list as our
// own NAME.sha256 (checksum.h).
#ifndef SUM_FILES_H
#define SUM_FILES_H

#include "checksum.h"
#include "digest.h"
#include "pieces.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads the checksum file at path for the pieces of name (the rebuilt
// file's name) as `sha256sum -c`, `sha512sum -c`, `sha1sum -c` or
// `md5sum -c` reads it for that digest: "<hex>  <name>" and its variants,
// "TAG (<name>) = <hex>", escaped names, either hex case, a carriage
// return at line ends, blank lines and comments skipped, "./" before
// names. A line naming a piece of this naming (001 to 999) or name itself
// is taken, other files' lines are left out. A link is read as the regular
// file it leads to; anything else is never opened.
ChecksumFile read_sum_list(const char *path, const char *name, Digest digest, PieceNaming naming,
                           ChecksumList *list);

// Reads an SFV file of CRC-32s: lines "<name> <8 hex digits>", the name
// running to the last blanks, blanks around both, either hex case, lines
// starting with ';' and blank lines skipped, a carriage return at line
// ends; names compared as they are written, as the system does.
ChecksumFile read_sfv_file(const char *path, const char *name, PieceNaming naming,
                           ChecksumList *list);

// Reads a .crc file, as file managers write it beside a split: the lines
// "filename=<name>", "size=<bytes>" and "crc32=<8 hex digits>", in any
// order, either hex case, a carriage return at line ends. It names the
// rebuilt file alone: CHECKSUMS_WHOLE, its CRC-32 in list->whole and its
// size in *size (-1 unless so). Any other line, or one of the three
// missing or given twice, in a file naming name, makes it damaged.
ChecksumFile read_crc_file(const char *path, const char *name, ChecksumList *list, int64_t *size);

// One checksum file found beside a set.
struct SumFile {
  std::string path;
  Digest digest = DIGEST_SHA256;  // what its sums are
  ChecksumFile kind = CHECKSUMS_ABSENT;
  ChecksumList list;
  int64_t whole_size = -1;  // the rebuilt file's size a .crc file gives, else -1
};

// The checksum files of the set of name in folder (the first piece's
// folder; empty for the current one), each with its reading, in this
// order: NAME.sha256, .sha256sum, .sha512, .sha512sum, .sha1, .sha1sum,
// .md5, .md5sum, .sfv, .crc. Only those with something at their name.
std::vector<SumFile> find_sum_files(const std::string &folder, const std::string &name,
                                    PieceNaming naming);

#endif
