// Every seam where a test or the benchmark puts its own in place of the
// program's: how the program reaches the kernel and the file system, and
// what it may leave out. They are all here, in one struct, so that what can
// be changed from outside shows in one place; the program itself never
// changes them.
#ifndef HOOKS_H
#define HOOKS_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// A way for the kernel to copy from file to file: up to len bytes of fd_in
// from offset at, to fd_out at its own position, which it moves past them.
// Gives the bytes written (0 at the source's end), or -1 and errno when it
// wrote none.
using KernelWay = ssize_t (*)(int fd_in, int64_t at, int fd_out, size_t len);

struct Hooks {
  // The ways copy_block takes (copy.h); a null one is never taken. Tests
  // run one way at a time, count its bytes and inject its faults; all null
  // sends every copy through the streams and the copy buffer.
  KernelWay kernel_share;
  KernelWay kernel_pipe;
  KernelWay kernel_copy;
  // How an unnamed file is made in a folder (run_files.h): -1 where the
  // file system cannot, as FAT.
  int (*open_unnamed)(int folder, mode_t mode);
  // The flush of a file to the disk (fsync).
  int (*sync_descriptor)(int fd);
  // What the checks read of a folder's file system (files.h).
  long (*folder_name_max)(const char *folder);
  int (*folder_free_space)(const char *folder, int64_t *bytes);
  long (*folder_fs_type)(const char *folder);
  // Whether splits write checksum files and joins check them; the
  // benchmark turns them off to measure their cost.
  bool checksums;
  // The split's pieces copied side by side (split.cxx): pieces smaller
  // than lane_least bytes go one at a time, and each way copies lane_trial
  // bytes before the faster one is kept. With lanes_from_start every round
  // from the first piece on is side by side, never judged: tests reach that
  // path with a few small pieces.
  int64_t lane_least;
  int64_t lane_trial;
  bool lanes_from_start;
};

// The program's own, until a test or the benchmark changes one.
extern Hooks hooks;

#endif
