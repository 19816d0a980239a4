// Questions asked before anything is written, when the result would
// probably be damaged or the write would fail part way: a piece set whose
// sizes do not fit together, a folder without the room, a FAT32 folder
// that cannot hold a file of 4 GiB. Each returns 1 to go on (nothing
// wrong, or the user agreed) and 0 when the user answered no.
#ifndef SAFETY_H
#define SAFETY_H

#include "engine/pieces.h"

#include <cstdint>
#include <string>
#include <vector>

class Observer;
struct Folder;

// The first piece whose size does not fit in a set, or 0 when all do:
// sizes[k - 1] is the size of piece k. Every piece but the last has the
// first's size, the last no more, and none is empty. *expected is the size
// the pieces should have.
int misfit_piece(const std::vector<int64_t> &sizes, int64_t *expected);

// The warning about that piece of the set whose first piece is
// first_piece (a path ending in ".m001", or ".001" for other tools' sets),
// its size and the one it should have; empty when every piece fits.
std::string misfit_warning(const char *first_piece, const std::vector<int64_t> &sizes,
                           PieceNaming naming);

// Asks about that piece: whether to go on all the same.
int confirm_piece_sizes(Observer &observer, const char *first_piece,
                        const std::vector<int64_t> &sizes,
                        PieceNaming naming = PIECES_M_NUMBERED);

// Asks when the folder has less than needed bytes free for the user.
int confirm_free_space(Observer &observer, const char *folder, int64_t needed);

// Asks when the folder is on FAT and the largest file to write there,
// a piece or the rebuilt file, is 4 GiB or more.
int confirm_fat_split(Observer &observer, const char *folder, int64_t largest_piece);
int confirm_fat_join(Observer &observer, const char *folder, int64_t rebuilt_size);

// Takes the folder's lock for the set whose first piece is first_piece
// (exclusive to write the set, shared to read it); when another split or
// join holds it, says so, naming the set, and gives false.
bool lock_set(Observer &observer, const Folder &folder, bool exclusive, const char *first_piece);

#endif
