// Files as the split and the join meet them: what sits at a name, opening
// a path the user gave, and creating a file that is this run's own.
#ifndef FILES_H
#define FILES_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

// A stream closed on every path; close_stream() where the close must be
// checked (the last bytes of a written file reach the disk only then).
struct CloseStream {
  void operator()(FILE *f) const { fclose(f); }
};
using Stream = std::unique_ptr<FILE, CloseStream>;
bool close_stream(Stream &s);

// The one owner of a descriptor: closed when it goes, moved never copied.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor &&o) noexcept : fd_(o.release()) {}
  Descriptor &operator=(Descriptor &&o) noexcept
  {
    if (this != &o) reset(o.release());
    return *this;
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release()
  {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

private:
  int fd_ = -1;
};

// A folder held by its descriptor for a whole operation: its files are
// made, named, looked at and removed through it, so that all of them stay
// in the one folder even if it is renamed or replaced meanwhile. The path
// is for the messages. Null descriptor (errno) when it cannot be opened.
struct Folder {
  Descriptor fd;
  std::string path;
};
Folder open_folder(const char *path);

// The folder part of a path ("." for a bare name, "/" for the root).
std::string folder_of(const char *path);

// One writer at a time in a folder: a split, the removal of old pieces and
// the removal of the pieces after a join hold it alone (exclusive), joins
// together (shared), for the whole operation. The lock goes with the
// folder's descriptor, so a killed run leaves none, and it is no file
// beside the pieces. False when another program holds it in the way;
// true when taken, or when the file system keeps no such locks.
bool lock_folder(const Folder &folder, bool exclusive);

// True when anything at all sits at the path: a file of any kind or rights,
// a link (dangling or not), a named pipe, a device, a folder.
bool name_taken(const char *path);
// The same for a name in a folder held open.
bool name_taken_at(int folder, const char *name);

// Opens a path the user gave for reading. It never waits (a named pipe with
// no writer) and never takes a terminal, and only a regular file counts:
// gives its descriptor, in blocking mode again, with its status in *st, or
// -1 (errno set) for anything else.
int open_user_file(const char *path, struct stat *st);
// The same for a name in a folder held open.
int open_user_file_at(int folder, const char *name, struct stat *st);

// True when the path can be opened for reading as a regular file (never
// a folder, a named pipe or a device).
int exists(const char *path);

// The same as a stream in byte mode, or null.
FILE *open_user_stream(const char *path, struct stat *st);
FILE *open_user_stream_at(int folder, const char *name, struct stat *st);

// True when both are one file: same device, same inode.
bool same_file(const struct stat &a, const struct stat &b);

// Creates a file that nothing sits at yet, for writing and reading back:
// never through a link, never into a file this run did not make; its
// permissions are mode less the umask, as for any new file. The
// descriptor, or -1.
int create_new_file(const char *path);
int create_new_file_at(int folder, const char *name, mode_t mode);

// The permissions a file made from another gets, as cp gives them: the
// other's read, write and run bits (not set-user, set-group or sticky),
// less the umask when the file is created.
mode_t copied_mode(const struct stat &from);

// A stream in byte mode over a descriptor just created for writing. One
// such stream is written at a time (a piece, the rebuilt file, the checksum
// file): they share one buffer of a copy block. Closes fd on failure.
FILE *writing_stream(int fd);

// A second descriptor of an open file, for a job on the workers: closed
// when the job goes, whether it ran or was dropped. Null (errno) on failure.
using SharedDescriptor = std::shared_ptr<const Descriptor>;
SharedDescriptor duplicate(FILE *f);

// The line a failure's message gives for what ran out, when its errno
// says so: descriptors (EMFILE, ENFILE) or memory (ENOMEM), which no guess
// about the disk explains. Null for any other error (no room, a disk
// protected against writing, the file-size limit, an I/O error...), which
// the messages' own lines are about.
const char *exhausted_line(int error);

// What the checks read of a folder's file system (the program's own
// hooks, hooks.h). The longest name, in bytes, a file may have in the
// folder (pathconf's _PC_NAME_MAX), or NAME_MAX when the folder does not
// say; the bytes free for the user, 0 when read and -1 when they cannot
// be; the file system's magic number, or 0 when unknown.
long name_max_of(const char *folder);
int free_space_of(const char *folder, int64_t *bytes);
long file_system_of(const char *folder);

// Flushes a file's data to the disk; true when it is there. The time it
// takes, and the processor time the thread spends in it (it writes the
// pages out itself), add to these counters: the benchmark shows them apart.
bool sync_file(int fd);
extern std::atomic<int64_t> sync_nanoseconds, sync_cpu_nanoseconds;

// Seconds on a clock that only goes forward, for durations.
double monotonic_seconds();

// Flushes a folder's entries to the disk (after a rename or a link in it).
// True when done, or when the file system has nothing to flush for folders.
bool sync_folder(const char *folder);
bool sync_folder_fd(int folder);

#endif
