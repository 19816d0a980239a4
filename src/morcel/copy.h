// The one place that copies: from a source file into an output file, block
// by block, through the kernel when it can and through the streams when it
// cannot.
#ifndef COPY_H
#define COPY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

enum {
  COPY_BLOCK = 32768,     // bytes per read and write through the copy buffer
  KERNEL_BLOCK = 131072,  // bytes per kernel copy: its cost is per call
};

// The one copy buffer: one operation runs at a time.
extern char copy_buffer[COPY_BLOCK];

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

#endif
