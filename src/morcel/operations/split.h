// The split: one file into numbered pieces, NAME.m001 to NAME.mNNN, with
// their checksum file NAME.sha256.
#ifndef SPLIT_H
#define SPLIT_H

#include "operations/observer.h"

#include <cstdint>

// Splits the file at source into pieces of size bytes (the last one
// shorter) in the folder, asking, warning and showing its progress
// through the observer. A set appears only when it is whole: pieces 2 to
// N are written under their names, piece 1 unnamed (or under a hidden
// name), and piece 1 gets its name last, once every piece and the checksum
// file are on the disk.
Outcome split_file(const char *source, const char *folder, int64_t size, Observer &observer);

#endif
