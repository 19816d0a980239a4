// What the split and the join share.
#include "pieces.h"

#include <fcntl.h>
#include <unistd.h>

void piece_name(char *slot, int k) { snprintf(slot, PIECE_EXT_LEN + 1, ".m%03i", k); }

int64_t piece_count(int64_t length, int64_t size)
{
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
  return (100 * done_pieces + piece_percent) / pieces;
}

bool remove_pieces(int folder, const char *name, char *slot, int from, int to)
{
  bool all = true;
  for (int k = from; k <= to; k++) {
    piece_name(slot, k);
    if (unlinkat(folder, name, 0) != 0) all = false;
  }
  return all;
}
