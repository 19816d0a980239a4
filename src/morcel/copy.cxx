// The one place that copies.
#include "copy.h"

#include <cerrno>
#include <stdio_ext.h>
#include <unistd.h>

char copy_buffer[COPY_BLOCK];

bool write_block(FILE *f, const char *data, size_t n)
{
  return fwrite(data, 1, n, f) == n;
}

ssize_t (*kernel_copy)(int, off64_t *, int, off64_t *, size_t, unsigned) = copy_file_range;

void copy_to(BlockCopy &c, FILE *out)
{
  c.out = out;
  c.fresh = true;
  // The kernel writes at the descriptor's own position: only a stream that
  // holds nothing yet may be bypassed.
  c.kernel = kernel_copy != nullptr && __fpending(out) == 0;
}

void copy_from(BlockCopy &c, FILE *in)
{
  c.in = in;
  c.at = 0;
  c.fresh = true;
}

// Which side a failed kernel copy failed on, once some bytes of this source
// went to this output. The call copies both ways at once, so its error is
// not always plain about the side:
// - ENOSPC, EDQUOT (no room), EFBIG (past the largest file or RLIMIT_FSIZE),
//   EROFS, EPERM (the output can no longer be written): the output's.
// - Any other (EIO above all, which either disk can give): the source's when
//   it cannot be read where the copy stopped, the output's otherwise.
static CopyResult kernel_failure(int error, const BlockCopy &c)
{
  switch (error) {
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
  case EROFS:
  case EPERM:
    return COPY_WRITE_FAILED;
  default: {
    char byte;
    return pread(fileno(c.in), &byte, 1, (off_t)c.at) < 0 ? COPY_READ_FAILED : COPY_WRITE_FAILED;
  }
  }
}

CopyResult copy_block(BlockCopy &c, size_t n, size_t *copied)
{
  *copied = 0;
  if (c.kernel) {
    // The source's position is given, so its stream's own does not matter;
    // the output's advances, the stream holds nothing to go before it.
    off64_t at = c.at;
    ssize_t got;
    const size_t k = n < KERNEL_BLOCK ? n : (size_t)KERNEL_BLOCK;
    do got = kernel_copy(fileno(c.in), &at, fileno(c.out), nullptr, k, 0);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
      c.at = at;
      c.fresh = false;
      *copied = (size_t)got;
      return COPY_DONE;
    }
    if (!c.fresh) return got == 0 ? COPY_SOURCE_ENDED : kernel_failure(errno, c);
    // The first call for this source and output copied nothing. The kernel
    // refuses what it cannot do here (EXDEV: two file systems; EINVAL: a
    // pipe, a device, /dev/null; ENOSYS, EOPNOTSUPP, ETXTBSY, EBADF; EPERM
    // from a sandbox), and some kernels give 0 for a file they cannot copy.
    // Whatever it said, the streams take over this output file from here
    // and find the end or the real fault (no room, an I/O error) themselves,
    // as they always did. They read on from where the kernel stopped; what
    // it wrote before (the join's earlier pieces) is at the descriptor's
    // position, after which the stream, empty, writes.
    c.kernel = false;
    if (fseeko(c.in, (off_t)c.at, SEEK_SET) != 0) return COPY_READ_FAILED;
  }
  if (n > COPY_BLOCK) n = COPY_BLOCK;
  const size_t got = fread(copy_buffer, 1, n, c.in);
  if (ferror(c.in)) return COPY_READ_FAILED;
  if (got == 0) return COPY_SOURCE_ENDED;
  if (!write_block(c.out, copy_buffer, got)) return COPY_WRITE_FAILED;
  c.at += (int64_t)got;
  *copied = got;
  return COPY_DONE;
}

