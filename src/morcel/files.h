// Files as the split and the join meet them: what sits at a name, opening
// a path the user gave, and creating a file that is this run's own.
#ifndef FILES_H
#define FILES_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

// A stream closed on every path; close_stream() where the close must be
// checked (the last bytes of a written file reach the disk only then).
struct CloseStream {
  void operator()(FILE *f) const { fclose(f); }
};
using Stream = std::unique_ptr<FILE, CloseStream>;
bool close_stream(Stream &s);

// True when anything at all sits at the path: a file of any kind or rights,
// a link (dangling or not), a named pipe, a device, a folder.
bool name_taken(const char *path);

// Opens a path the user gave for reading. It never waits (a named pipe with
// no writer) and never takes a terminal, and only a regular file counts:
// gives its descriptor, in blocking mode again, with its status in *st, or
// -1 (errno set) for anything else.
int open_user_file(const char *path, struct stat *st);

// The same as a stream in byte mode, or null.
FILE *open_user_stream(const char *path, struct stat *st);

// True when both are one file: same device, same inode.
bool same_file(const struct stat &a, const struct stat &b);

// Creates a file that nothing sits at yet, for writing and reading back:
// never through a link, never into a file this run did not make. The
// descriptor, or -1.
int create_new_file(const char *path);

// A stream in byte mode over a descriptor just created for writing. One
// such stream is written at a time (a piece, the rebuilt file, the checksum
// file): they share one buffer of a copy block. Closes fd on failure.
FILE *writing_stream(int fd);

// A second descriptor of an open file, for a job on the workers: closed
// when the job goes, whether it ran or was dropped. Null (errno) on failure.
using SharedDescriptor = std::shared_ptr<const int>;
SharedDescriptor duplicate(FILE *f);

// The line a failure's message gives for what ran out, when its errno
// says so: descriptors (EMFILE, ENFILE) or memory (ENOMEM), which no guess
// about the disk explains. Null for any other error (no room, a disk
// protected against writing, the file-size limit, an I/O error...), which
// the messages' own lines are about.
const char *exhausted_line(int error);

// The longest name, in bytes, a file may have in the folder (pathconf's
// _PC_NAME_MAX), or NAME_MAX when the folder does not say; tests put their
// own in place.
extern long (*folder_name_max)(const char *folder);

// Flushes a file's data to the disk; true when it is there. The time it
// takes, and the processor time the thread spends in it (it writes the
// pages out itself), add to these counters: the benchmark shows them apart.
bool sync_file(int fd);
extern std::atomic<int64_t> sync_nanoseconds, sync_cpu_nanoseconds;

// Seconds on a clock that only goes forward, for durations.
double monotonic_seconds();
// The flush itself (fsync); tests put their own in place.
extern int (*sync_descriptor)(int fd);

// Flushes a folder's entries to the disk (after a rename or a link in it).
// True when done, or when the file system has nothing to flush for folders.
bool sync_folder(const char *folder);

#endif
