// What the split and the join share: piece names, counts, percentages and
// the removal of pieces. Opening files is in files.h, the copy in copy.h.
#ifndef PIECES_H
#define PIECES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

enum {
  MAX_PIECES = 999,   // three digits in a piece name
  PIECE_EXT_LEN = 5,  // ".m001"
};

// A malloc'd text, released with free on every path.
struct FreeText {
  void operator()(char *p) const { free(p); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// Writes ".m%03i" with number k (1 to 999) into the extension slot, which
// must hold PIECE_EXT_LEN + 1 bytes.
void piece_name(char *slot, int k);

// N = L / S rounded up, for any 64-bit L >= 0 and S > 0.
int64_t piece_count(int64_t length, int64_t size);

// floor(100 * part / whole) for 0 <= part <= whole, exact for any 64-bit
// size; 100 when whole is 0 or less, or part is past it.
int percent(int64_t part, int64_t whole);

// floor((100 * done_pieces + piece_percent) / pieces): every piece weighs
// the same in the overall bar.
int overall_percent(int done_pieces, int piece_percent, int pieces);

// Removes the pieces from..to of the name in the folder held open whose
// extension slot is slot (a file only, never a folder); the slot holds
// piece `to` afterwards. True when every removal succeeded.
bool remove_pieces(int folder, const char *name, char *slot, int from, int to);

#endif
