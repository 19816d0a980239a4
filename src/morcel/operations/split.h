// The split: one file into numbered pieces, NAME.m001 to NAME.mNNN, with
// their checksum file NAME.sha256.
#ifndef SPLIT_H
#define SPLIT_H

#include "operations/observer.h"

#include <atomic>
#include <cstdint>

// The recovery files a split writes beside its set, so that lost or
// damaged pieces can be rebuilt: none, a number of pieces, or a
// percentage of the pieces (at least one).
struct RecoveryChoice {
  int pieces = 0;
  int percent = 0;
  bool none() const { return pieces <= 0 && percent <= 0; }
};

// How many pieces the recovery files of a set of count pieces rebuild for
// that choice: 0 for none, else 1 to count.
int recovery_pieces(const RecoveryChoice &choice, int count);

// Splits the file at source into pieces of size bytes (the last one
// shorter) in the folder, asking, warning and showing its progress
// through the observer. A set appears only when it is whole: pieces 2 to
// N are written under their names, piece 1 unnamed (or under a hidden
// name), and piece 1 gets its name last, once every piece and the checksum
// file are on the disk; the recovery files asked for are written just
// before that name, so a set with its first piece has all of them.
Outcome split_file(const char *source, const char *folder, int64_t size, Observer &observer,
                   RecoveryChoice recovery = {});

// How many rounds of pieces side by side the splits have copied: tests
// read it to know that path was taken.
extern std::atomic<long> lane_rounds;

#endif
