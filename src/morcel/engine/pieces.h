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

// How a set names its pieces: the program's own sets and other tools'.
enum PieceNaming {
  PIECES_M_NUMBERED,  // NAME.m001 to NAME.m999: our own
  PIECES_NUMBERED,    // NAME.001 to NAME.999: other tools'
};

// Writes the extension of piece k (1 to 999), ".m%03i" or ".%03i", into
// the extension slot, which must hold PIECE_EXT_LEN + 1 bytes.
void piece_name(char *slot, int k, PieceNaming naming = PIECES_M_NUMBERED);

// The length of a piece's extension: 5 (".m001") or 4 (".001").
size_t piece_ext_len(PieceNaming naming);

// The naming of the set whose first piece is at path, by its name's end:
// ".m001" or ".001" after at least one byte of name. False for any other.
bool first_piece_naming(const char *path, PieceNaming *naming);

// The extension slot of a piece path and its set's naming: slot.name(k)
// makes the path piece k's.
struct PieceSlot {
  char *at = nullptr;
  PieceNaming naming = PIECES_M_NUMBERED;
  void name(int k) const { piece_name(at, k, naming); }
  // How the set's texts write a piece number's prefix: "m" (m001) or ".".
  const char *prefix() const { return naming == PIECES_M_NUMBERED ? "m" : "."; }
};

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
bool remove_pieces(int folder, const char *name, const PieceSlot &slot, int from, int to);

#endif
