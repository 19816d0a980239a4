// What the split and the join share.
#include "pieces.h"

#include "Fl_Nice.h"
#include "copy.h"

#include <cstring>
#include <sys/stat.h>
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

FILE *open_for_reading(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  // A folder opens for reading here, but it is no file to work on.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

FILE *open_for_writing(const char *path)
{
  // One stream is written at a time (a piece, or the rebuilt file). A
  // buffer of one block keeps every write to the disk a whole block: with
  // the default, smaller buffer each block would go out in two writes.
  static char write_buffer[COPY_BLOCK];
  if (strlen(path) >= PATH_MAX) return nullptr;
  FILE *f = fopen(path, "wb");
  if (f) setvbuf(f, write_buffer, _IOFBF, sizeof write_buffer);
  return f;
}

bool remove_pieces(const char *path, char *slot, int from, int to)
{
  bool all = true;
  for (int k = from; k <= to; k++) {
    piece_name(slot, k);
    if (unlink(path) != 0) all = false;
  }
  return all;
}
