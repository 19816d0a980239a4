// What the split and the join share: piece names, the copy buffer, the one
// place that copies, percentages, and the removal of pieces.
#ifndef PIECES_H
#define PIECES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

enum {
  COPY_BLOCK = 32768,     // bytes per read and write through the copy buffer
  KERNEL_BLOCK = 131072,  // bytes per kernel copy: its cost is per call
  MAX_PIECES = 999,    // three digits in a piece name
  PIECE_EXT_LEN = 5,   // ".m001"
};

// A malloc'd text, released with free on every path.
struct FreeText {
  void operator()(char *p) const { free(p); }
};
using HeapText = std::unique_ptr<char, FreeText>;

// The one copy buffer: one operation runs at a time.
extern char copy_buffer[COPY_BLOCK];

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

// Opens a file for reading in byte mode; a folder never counts as one.
FILE *open_for_reading(const char *path);

// Opens a file for writing in byte mode; a path that does not fit in
// PATH_MAX bytes is refused rather than cut. One such stream at a time.
FILE *open_for_writing(const char *path);

// True when all n bytes went to the stream.
bool write_block(FILE *f, const char *data, size_t n);

// The kernel's copy from file to file (copy_file_range). Null sends every
// copy through the streams and the copy buffer; the tests run both ways.
extern ssize_t (*kernel_copy)(int fd_in, off64_t *off_in, int fd_out, off64_t *off_out,
                              size_t len, unsigned flags);

enum CopyResult {
  COPY_DONE,          // some bytes went from the source to the output
  COPY_SOURCE_ENDED,  // nothing left to read
  COPY_READ_FAILED,   // the source cannot be read
  COPY_WRITE_FAILED,  // the output does not take the bytes
};

// A copy from a source file into an output file, block by block. Both stay
// streams, opened and closed by the caller; the kernel copies between their
// descriptors when it can, the streams' own reads and writes otherwise.
struct BlockCopy {
  FILE *in = nullptr;
  FILE *out = nullptr;
  int64_t at = 0;       // where in the source the next byte is
  bool kernel = false;  // the output has been written by the kernel alone
  bool fresh = true;    // nothing copied yet from this source to this output
};

// Starts a new output file (each piece of the split, the join's one file),
// just opened: nothing written to its stream yet.
void copy_to(BlockCopy &c, FILE *out);

// Starts a new source (the split's file, each piece of the join), just
// opened or rewound: it is read from its first byte.
void copy_from(BlockCopy &c, FILE *in);

// Copies up to n bytes (at most KERNEL_BLOCK through the kernel, COPY_BLOCK
// through the streams), and gives in *copied how many.
CopyResult copy_block(BlockCopy &c, size_t n, size_t *copied);

// Removes the pieces from..to of the path whose extension slot is slot (a
// file only, never a folder); the slot holds piece `to` afterwards. True
// when every removal succeeded.
bool remove_pieces(const char *path, char *slot, int from, int to);

#endif
