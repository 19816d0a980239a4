// The one place that copies: from a source file into an output file, a
// range at a time, through the kernel when it can and through the streams
// when it cannot.
#ifndef COPY_H
#define COPY_H

#include "hooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

enum {
  COPY_BLOCK = 131072,       // bytes per read and write through the copy buffer, as cat's
  KERNEL_BLOCK = 131072,     // the least the first kernel call of a copy asks for
  LEAST_CALL = 32768,        // the least a kernel call asks for, on a slow disk
  FIRST_CALL_MAX = 8 << 20,  // the most the first kernel call of a copy asks for
  PIPE_ROOM = 1 << 20,       // the pipe between source and output: the most a user may have
  WRITE_MOST = 256 << 10,   // the most one write of the pipe into the output takes
};

// The one copy buffer: one operation runs at a time.
extern char copy_buffer[COPY_BLOCK];

// True when all n bytes went to the stream.
bool write_block(FILE *f, const char *data, size_t n);

// The three ways for the kernel to copy from file to file (KernelWay in
// hooks.h, where copy_block finds them). share_blocks makes the output's blocks the source's own
// (FICLONERANGE), on file systems that share blocks between files, for
// offsets in whole blocks. pipe_copy moves the bytes through a pipe of
// PIPE_ROOM bytes (splice): one copy in the kernel, and large writes, of
// WRITE_MOST bytes at most.
// range_copy is the kernel's own copy (copy_file_range), which a network
// file system hands to its server.
ssize_t share_blocks(int fd_in, int64_t at, int fd_out, size_t len);
ssize_t pipe_copy(int fd_in, int64_t at, int fd_out, size_t len);
ssize_t range_copy(int fd_in, int64_t at, int fd_out, size_t len);

// The size of the first kernel call of a copy whose pieces hold piece
// bytes (negative: not known): about one percent of a piece, so that the
// bars move about once a percent, a power of two from KERNEL_BLOCK to
// FIRST_CALL_MAX.
size_t first_call_size(int64_t piece);

// The size of the next kernel call after one that asked for asked bytes
// and got got bytes in seconds: twice as large after a whole call shorter
// than a few milliseconds, smaller after one long enough to keep the
// progress window waiting, as it does on a slow disk.
size_t next_call_size(size_t asked, size_t got, double seconds);

enum CopyResult {
  COPY_DONE,          // some bytes went from the source to the output
  COPY_SOURCE_ENDED,  // nothing left to read
  COPY_READ_FAILED,   // the source cannot be read
  COPY_WRITE_FAILED,  // the output does not take the bytes
};

// A copy from a source file into an output file, range by range. Both stay
// streams, opened and closed by the caller; the kernel copies between their
// descriptors when it can, the streams' own reads and writes otherwise.
struct BlockCopy {
  FILE *in = nullptr;
  FILE *out = nullptr;
  int64_t at = 0;           // where in the source the next byte is
  int64_t in_size = 0;      // the source's size when it was given
  int64_t in_length = -1;   // what the caller reads of the source, or -1
  int64_t out_at = 0;       // where in the output the next byte goes
  int64_t out_length = -1;  // what the caller writes to the output, or -1
  int64_t reserved_to = 0;  // the output has its blocks up to here
  int64_t reserve_to = 0;   // and is to have them up to here
  size_t call = 0;          // bytes the next kernel call asks for; 0 until the first
  int block = 4096;         // the output's block size
  bool kernel = false;      // the output has been written by the kernel alone
  bool share = false;       // this source and output may still share blocks
  bool network = false;     // the output is on a file system whose server copies
  bool fresh = true;        // nothing copied yet from this source to this output
  bool kernel_only = false; // copied beside others: never through the streams
  int error = 0;            // the errno of the last COPY_READ_FAILED or COPY_WRITE_FAILED
};

// Starts a new output file (each piece of the split, the join's one file),
// just opened: nothing written to its stream yet. length is what the caller
// will write to it, or -1 when it does not know.
void copy_to(BlockCopy &c, FILE *out, int64_t length = -1);

// Starts a new source (the split's file, each piece of the join), just
// opened or rewound: it is read from its first byte. length is what the
// caller will read of it, or -1 when it does not know.
void copy_from(BlockCopy &c, FILE *in, int64_t length = -1);

// Copies up to n bytes (what is left of the current piece), in one kernel
// call or one block through the streams, and gives in *copied how many.
CopyResult copy_block(BlockCopy &c, size_t n, size_t *copied);

#endif
