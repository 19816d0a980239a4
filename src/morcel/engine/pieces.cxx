// What the split and the join share.
#include "pieces.h"

#include <fcntl.h>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

void piece_name(char *slot, int k, PieceNaming naming)
{
  // The three digits are a minimum width: k = 1000 would be cut to ".m100", another piece's name,
  // so k must stay within 999.
  snprintf(slot, PIECE_EXT_LEN + 1, naming == PIECES_M_NUMBERED ? ".m%03i" : ".%03i", k);
}

size_t piece_ext_len(PieceNaming naming) { return naming == PIECES_M_NUMBERED ? 5 : 4; }

bool first_piece_naming(const char *path, PieceNaming *naming)
{
  const char *slash = strrchr(path, '/');
  const size_t name = strlen(slash ? slash + 1 : path);
  for (PieceNaming n : {PIECES_M_NUMBERED, PIECES_NUMBERED}) {
    const char *end = n == PIECES_M_NUMBERED ? ".m001" : ".001";
    const size_t len = piece_ext_len(n);
    // The length counts from the last slash, so "dir/.m001", with no name before its extension, is
    // refused.
    if (name > len && strcmp(path + strlen(path) - len, end) == 0) {
      *naming = n;
      return true;
    }
  }
  return false;
}

int64_t piece_count(int64_t length, int64_t size)
{
  // Adding size - 1 before dividing could overflow near the 64-bit limit; 10 / 4 gives 2, and the
  // remainder makes it 3.
  return length / size + (length % size != 0 ? 1 : 0);
}

int percent(int64_t part, int64_t whole)
{
  if (whole <= 0 || part >= whole) return 100;
  if (part <= 0) return 0;
  // 100 * part needs up to 70 bits.
  return (int)((unsigned __int128)part * 100 / (unsigned __int128)whole);
}

int overall_percent(int done_pieces, int piece_percent, int pieces)
{
  // With 2 of 4 pieces done and the third at 50, 250 / 4 gives 62; pieces must not be 0.
  return (100 * done_pieces + piece_percent) / pieces;
}

bool remove_pieces(int folder, const char *name, const PieceSlot &slot, int from, int to)
{
  bool all = true;
  for (int k = from; k <= to; k++) {
    // The slot lies inside name's own text, so this changes which file unlinkat removes.
    slot.name(k);
    // A failure, a missing piece included, is remembered but the later pieces are still tried.
    if (unlinkat(folder, name, 0) != 0) all = false;
  }
  return all;
}
