// The one place that copies. Which way each range goes, as measured on
// ext4, tmpfs, XFS and btrfs (bench/run.sh):
// - Ranges at offsets in whole blocks are shared where the file system can
//   (XFS, btrfs): a piece then costs a few microseconds, whatever its size.
// - Every other range goes through a pipe of 1 MiB: one copy in the kernel,
//   like copy_file_range and sendfile, but these two move 64 KiB a write
//   through their own pipe, and each write costs the file system as much
//   again as its bytes (btrfs, and ext4 for offsets that are not in whole
//   pages). copy_file_range also first tries to share a range that cannot
//   be shared, which on btrfs writes the output to the disk at every call.
//   It is taken on network file systems only, whose server copies itself.
//   The pipe is written out WRITE_MOST bytes at a time: the page cache
//   gives a file a folio as large as the write (ext4), and where memory
//   comes back from a virtual machine's host, folios of 512 KiB and more
//   cost far more to prepare than their bytes to copy (a 4 GiB join in
//   writes of 1 MiB: 2.8 to 5.8 s of CPU, against 0.7 s in writes of 256
//   KiB and 1.1 s for cat).
// - What the kernel refuses (pipes, /dev/null, whatever cannot be spliced)
//   goes through the streams and the copy buffer.
#include "copy.h"

#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

char copy_buffer[COPY_BLOCK];

bool write_block(FILE *f, const char *data, size_t n)
{
  return fwrite(data, 1, n, f) == n;
}

ssize_t share_blocks(int fd_in, int64_t at, int fd_out, size_t len)
{
  const off_t out_at = lseek(fd_out, 0, SEEK_CUR);
  if (out_at < 0) return -1;
  file_clone_range range{fd_in, (uint64_t)at, (uint64_t)len, (uint64_t)out_at};
  if (ioctl(fd_out, FICLONERANGE, &range) != 0) return -1;
  // The kernel shares nothing past the source's end, and says nothing when
  // the source was cut short meanwhile: only the output's length tells.
  struct stat st;
  if (fstat(fd_out, &st) != 0) return -1;
  const int64_t got = st.st_size - out_at < (int64_t)len ? st.st_size - out_at : (int64_t)len;
  if (got <= 0) return 0;
  if (lseek(fd_out, out_at + got, SEEK_SET) < 0) return -1;
  return (ssize_t)got;
}

// The pipe of pipe_copy: made at a thread's first call, kept for its next
// ones, and empty between calls. Each thread has its own, so that pieces
// copied side by side (copy_lanes) never mix their bytes; it is closed when
// its thread ends.
namespace {
struct Pipe {
  Descriptor out, in;  // read from, written to
  size_t room = 0;
};
thread_local Pipe own_pipe;
}  // namespace

static void close_pipe()
{
  own_pipe.out.reset();
  own_pipe.in.reset();
}

static bool open_pipe()
{
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  own_pipe.out.reset(ends[0]);
  own_pipe.in.reset(ends[1]);
  // A smaller pipe (a user over the system's limit on pipes) only means
  // smaller writes.
  fcntl(own_pipe.in.get(), F_SETPIPE_SZ, (int)PIPE_ROOM);
  const int room = fcntl(own_pipe.in.get(), F_GETPIPE_SZ);
  if (room <= 0) {
    close_pipe();
    return false;
  }
  own_pipe.room = (size_t)room;
  return true;
}

ssize_t pipe_copy(int fd_in, int64_t at, int fd_out, size_t len)
{
  if (!own_pipe.out && !open_pipe()) return -1;
  if (len > own_pipe.room) len = own_pipe.room;
  loff_t from = at;
  const ssize_t got = splice(fd_in, &from, own_pipe.in.get(), nullptr, len, 0);
  if (got <= 0) return got;
  ssize_t written = 0;
  while (written < got) {
    const size_t left = (size_t)(got - written);
    const ssize_t n = splice(own_pipe.out.get(), nullptr, fd_out, nullptr,
                             left < (size_t)WRITE_MOST ? left : (size_t)WRITE_MOST, 0);
    if (n > 0) {
      written += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // What stays in the pipe must not reach the next output.
    const int error = n < 0 ? errno : EIO;
    close_pipe();
    if (written > 0) return written;
    errno = error;
    return -1;
  }
  return got;
}

ssize_t range_copy(int fd_in, int64_t at, int fd_out, size_t len)
{
  off64_t from = at;
  return copy_file_range(fd_in, &from, fd_out, nullptr, len, 0);
}


enum : size_t {
  LAST_CALL_MAX = (size_t)1 << 30,  // the kernel takes a little under 2 GiB a call
};
static const double FAST_CALL = 0.004;  // seconds: shorter calls grow
static const double SLOW_CALL = 0.025;  // seconds: longer calls shrink,
static const double CALL_TIME = 0.010;  // to about this
// ext4 spends as much on finding room for each block as on its bytes,
// unless the room is taken beforehand; a step of it takes 2 ms a GiB.
static const int64_t RESERVE_STEP = INT64_C(1) << 30;

static size_t power_of_two_at_most(uint64_t n)
{
  size_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

size_t first_call_size(int64_t piece)
{
  if (piece < 0) return KERNEL_BLOCK;
  const uint64_t percent = (uint64_t)piece / 100;
  if (percent <= KERNEL_BLOCK) return KERNEL_BLOCK;
  if (percent >= FIRST_CALL_MAX) return FIRST_CALL_MAX;
  return power_of_two_at_most(percent);
}

size_t next_call_size(size_t asked, size_t got, double seconds)
{
  if (seconds > SLOW_CALL) {
    const double fits = (double)got * (CALL_TIME / seconds);
    if (fits <= LEAST_CALL) return LEAST_CALL;
    const size_t next = power_of_two_at_most((uint64_t)fits);
    return next < asked ? next : asked;
  }
  if (got == asked && seconds < FAST_CALL && asked < LAST_CALL_MAX) return asked * 2;
  return asked;
}

void copy_to(BlockCopy &c, FILE *out, int64_t length)
{
  c.out = out;
  c.out_length = length;
  c.fresh = true;
  c.share = hooks.kernel_share != nullptr;
  // The kernel writes at the descriptor's own position: only a stream that
  // holds nothing yet may be bypassed, and only a file's (a pipe or a
  // device takes what the streams give it).
  const int fd = fileno(out);
  struct stat st;
  c.kernel = (hooks.kernel_share || hooks.kernel_pipe || hooks.kernel_copy) && __fpending(out) == 0 &&
             fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  c.out_at = c.kernel ? lseek(fd, 0, SEEK_CUR) : -1;
  if (c.out_at < 0) c.kernel = false;
  c.reserved_to = c.reserve_to = 0;
  c.block = 4096;
  c.network = false;
  struct statfs fs;
  if (!c.kernel || fstatfs(fd, &fs) != 0) return;
  c.block = fs.f_bsize > 0 && fs.f_bsize <= (1 << 20) ? (int)fs.f_bsize : 4096;
  c.network = fs.f_type == NFS_SUPER_MAGIC || fs.f_type == (long)SMB2_SUPER_MAGIC ||
              fs.f_type == (long)CIFS_SUPER_MAGIC;
  if (fs.f_type == EXT4_SUPER_MAGIC && length > 0) {
    c.reserved_to = c.out_at;
    c.reserve_to = c.out_at + length;
  }
}

void copy_from(BlockCopy &c, FILE *in, int64_t length)
{
  c.in = in;
  c.at = 0;
  c.in_length = length;
  c.fresh = true;
  c.share = hooks.kernel_share != nullptr;
  struct stat st;
  c.in_size = fstat(fileno(in), &st) == 0 ? st.st_size : 0;
}

// Which side a failed kernel copy failed on, once some bytes of this source
// went to this output. The call copies both ways at once, so its error is
// not always plain about the side:
// - ENOSPC, EDQUOT (no room), EFBIG (past the largest file or RLIMIT_FSIZE),
//   EROFS, EPERM (the output can no longer be written): the output's.
// - Any other (EIO above all, which either disk can give): the source's when
//   it cannot be read where the copy stopped, the output's otherwise.
// The error kept is the failed side's: the source's own read's, when it
// is the source.
static CopyResult kernel_failure(int error, BlockCopy &c)
{
  c.error = error;
  switch (error) {
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
  case EROFS:
  case EPERM:
    return COPY_WRITE_FAILED;
  default: {
    char byte;
    if (pread(fileno(c.in), &byte, 1, (off_t)c.at) >= 0) return COPY_WRITE_FAILED;
    c.error = errno;
    return COPY_READ_FAILED;
  }
  }
}

// A failure of the streams, with its errno.
static CopyResult stream_failure(BlockCopy &c, CopyResult result)
{
  c.error = errno;
  return result;
}

// One call of a way for up to len bytes (len is at most c.call), retried
// when a signal interrupts it; a call that asked for c.call bytes sizes the
// next one.
static ssize_t call_way(BlockCopy &c, KernelWay way, size_t len)
{
  ssize_t got;
  const double start = monotonic_seconds();
  do got = way(fileno(c.in), c.at, fileno(c.out), len);
  while (got < 0 && errno == EINTR);
  const int error = errno;
  if (got > 0 && len == c.call) c.call = next_call_size(c.call, (size_t)got, monotonic_seconds() - start);
  errno = error;
  return got;
}

static CopyResult copied_by_kernel(BlockCopy &c, ssize_t got, size_t *copied)
{
  c.at += got;
  c.out_at += got;
  c.fresh = false;
  *copied = (size_t)got;
  return COPY_DONE;
}

// Whole blocks up to n, but the source's last block, which may be short,
// when the range goes to the source's end; 0 when there is nothing to share.
static size_t share_length(const BlockCopy &c, size_t n)
{
  if (c.at >= c.in_size) return 0;
  const uint64_t to_end = (uint64_t)(c.in_size - c.at);
  const uint64_t want = n < c.call ? n : c.call;
  if (want >= to_end) return (size_t)to_end;
  const uint64_t blocks = want - want % (uint64_t)c.block;
  if (blocks > 0) return (size_t)blocks;
  return n >= (size_t)c.block ? (size_t)c.block : 0;
}

// Gives the output its blocks before the bytes come, a step at a time so
// that no call takes long; a file system that cannot only goes without.
static void reserve_room(BlockCopy &c, size_t len)
{
  if (c.reserved_to >= c.reserve_to || c.out_at + (int64_t)len <= c.reserved_to) return;
  const int64_t step =
      c.reserve_to - c.reserved_to < RESERVE_STEP ? c.reserve_to - c.reserved_to : RESERVE_STEP;
  if (fallocate(fileno(c.out), FALLOC_FL_KEEP_SIZE, c.reserved_to, step) == 0)
    c.reserved_to += step;
  else
    c.reserve_to = c.reserved_to;
}

// The length of a piece, for the first call's size: the shorter of the
// source's and the output's, when they are known.
static int64_t piece_length(const BlockCopy &c)
{
  return c.in_length < 0                                    ? c.out_length
         : c.out_length < 0 || c.in_length < c.out_length ? c.in_length
                                                          : c.out_length;
}

// The range's whole blocks made the source's own, when both sides are at
// offsets in whole blocks: how many bytes, or 0 when the range is to be
// copied instead.
static ssize_t share_range(BlockCopy &c, size_t n)
{
  if (!c.share || !hooks.kernel_share || c.at % c.block != 0 || c.out_at % c.block != 0) return 0;
  const size_t len = share_length(c, n);
  if (len == 0) return 0;
  const ssize_t got = call_way(c, hooks.kernel_share, len);
  if (got > 0) return got;
  // Refused (another file system, one that cannot share, a range it will
  // not share) or a fault: the range is copied instead, which meets the
  // fault again if there is one.
  c.share = false;
  return 0;
}

// The way the bytes are copied when they are not shared: the server's own
// copy on a network file system, the pipe elsewhere; none when the kernel
// may not copy.
static KernelWay copy_way(const BlockCopy &c)
{
  return c.network && hooks.kernel_copy ? hooks.kernel_copy : hooks.kernel_pipe ? hooks.kernel_pipe : hooks.kernel_copy;
}

// One call of way for up to n bytes, the output's room taken first.
static ssize_t copy_range(BlockCopy &c, KernelWay way, size_t n)
{
  const size_t len = n < c.call ? n : c.call;
  reserve_room(c, len);
  return call_way(c, way, len);
}

// The streams take over this output file from here, and find the end or
// the real fault (no room, an I/O error) themselves, as they always did.
// They read on from where the kernel stopped; what it wrote before (the
// join's earlier pieces) is at the descriptor's position, after which the
// stream, empty, writes. False, with errno, when the source cannot be
// read from there.
static bool streams_take_over(BlockCopy &c)
{
  c.kernel = false;
  return fseeko(c.in, (off_t)c.at, SEEK_SET) == 0;
}

// One block through the streams and the copy buffer. kernel_found_end: the
// kernel's first call for this source found nothing to copy.
static CopyResult stream_block(BlockCopy &c, size_t n, size_t *copied, bool kernel_found_end)
{
  if (n > COPY_BLOCK) n = COPY_BLOCK;
  const size_t got = fread(copy_buffer, 1, n, c.in);
  if (ferror(c.in)) return stream_failure(c, COPY_READ_FAILED);
  if (got == 0) {
    // The kernel was right: the source is empty. The next source of this
    // output goes through the kernel again (the stream wrote nothing).
    if (kernel_found_end) c.kernel = true;
    return COPY_SOURCE_ENDED;
  }
  if (!write_block(c.out, copy_buffer, got)) return stream_failure(c, COPY_WRITE_FAILED);
  c.at += (int64_t)got;
  *copied = got;
  return COPY_DONE;
}

CopyResult copy_block(BlockCopy &c, size_t n, size_t *copied)
{
  *copied = 0;
  bool kernel_found_end = false;
  if (c.kernel) {
    if (c.call == 0) c.call = first_call_size(piece_length(c));
    const ssize_t shared = share_range(c, n);
    if (shared > 0) return copied_by_kernel(c, shared, copied);
    const KernelWay way = copy_way(c);
    if (way) {
      const ssize_t got = copy_range(c, way, n);
      if (got > 0) return copied_by_kernel(c, got, copied);
      if (!c.fresh) return got == 0 ? COPY_SOURCE_ENDED : kernel_failure(errno, c);
      kernel_found_end = got == 0;
    }
    // The first call for this source and output copied nothing. The kernel
    // refuses what it cannot do here (EXDEV: two file systems; EINVAL: a
    // file it cannot splice; ENOSYS, EOPNOTSUPP, ETXTBSY, EBADF; EPERM from
    // a sandbox), and some kernels give 0 for a file they cannot copy
    // (/proc, /sys). Whatever it said, the streams take over.
    // A copy side by side with others has no streams to fall back on (they
    // share one buffer): what the kernel refused is its failure.
    if (c.kernel_only) {
      if (kernel_found_end) return COPY_SOURCE_ENDED;
      return kernel_failure(way ? errno : EINVAL, c);
    }
    if (!streams_take_over(c)) return stream_failure(c, COPY_READ_FAILED);
  }
  return stream_block(c, n, copied, kernel_found_end);
}
