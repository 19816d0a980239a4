// The join: a piece set, NAME.m001 to NAME.mNNN, back into the one file.
#ifndef JOIN_H
#define JOIN_H

#include "operations/observer.h"

// Joins the set whose first piece is first_piece into NAME in the folder,
// asking, warning and showing its progress through the observer, and then
// offers to remove the pieces. The rebuilt file appears only when it is
// whole: it is written unnamed (or under a hidden name) and renamed over
// the rebuilt name once its last byte is on the disk; until then the file
// that was there is untouched, whatever happens. When the set has its
// checksum file, every piece is checked against it while it is copied;
// when the file beside the pieces gives the rebuilt file's sum, the
// rebuilt file is checked before it takes its name.
Outcome join_set(const char *first_piece, const char *folder, Observer &observer);

// Checks the set whose first piece is first_piece without writing
// anything: the count and the gaps, the sizes (a set that would make the
// join ask about them is damaged) and, with its checksum file, every
// piece's SHA-256. Names the first piece missing, extra or damaged with
// the join's own warnings, and says what it checked; done when the set is
// sound, failed when it is not.
Outcome check_set(const char *first_piece, Observer &observer);

// Rebuilds, in place, the pieces of the set that are missing or damaged,
// from the recovery files beside them (NAME.par2 and its volumes): each
// written under a temporary name and renamed once it is whole, checked and
// on the disk. Failed with a warning when there are no recovery files or
// too few slices in them.
Outcome repair_set(const char *first_piece, Observer &observer);

#endif
