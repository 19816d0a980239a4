// What sits at a name, opening what the user gave, creating what is ours.
#include "files.h"

#include "copy.h"
#include "hooks.h"
#include "translate.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

std::atomic<int64_t> sync_nanoseconds{0}, sync_cpu_nanoseconds{0};

bool close_stream(Stream &s)
{
  FILE *f = s.release();
  return f && fclose(f) == 0;
}

void Descriptor::reset(int fd)
{
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Folder open_folder(const char *path)
{
  return {Descriptor(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path};
}

std::string folder_of(const char *path)
{
  const char *slash = strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  return std::string(path, (size_t)(slash - path));
}

bool lock_folder(const Folder &folder, bool exclusive)
{
  int result;
  do result = flock(folder.fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  while (result != 0 && errno == EINTR);
  // A file system without locks (some network ones) cannot tell: the
  // operation goes on as it did before there were locks.
  return result == 0 || errno != EWOULDBLOCK;
}

bool name_taken(const char *path) { return name_taken_at(AT_FDCWD, path); }

bool name_taken_at(int folder, const char *name)
{
  struct stat st;
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_user_file(const char *path, struct stat *st) { return open_user_file_at(AT_FDCWD, path, st); }

int open_user_file_at(int folder, const char *name, struct stat *st)
{
  // Opening a device can act on it (a tape rewinds): look before opening.
  if (fstatat(folder, name, st, 0) != 0) return -1;
  if (!S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // What was looked at may have been replaced since by a named pipe: the
  // open must not wait for its writer.
  Descriptor fd(openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return -1;
  if (fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode)) {
    fd.reset();
    errno = EINVAL;
    return -1;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

FILE *open_user_stream(const char *path, struct stat *st)
{
  return open_user_stream_at(AT_FDCWD, path, st);
}

FILE *open_user_stream_at(int folder, const char *name, struct stat *st)
{
  Descriptor fd(open_user_file_at(folder, name, st));
  if (!fd) return nullptr;
  FILE *f = fdopen(fd.get(), "rb");
  if (!f) {
    const int error = errno;
    fd.reset();
    errno = error;
    return nullptr;
  }
  fd.release();  // the stream owns it now
  // The copy reads whole blocks itself: a buffer would split each into two
  // reads wherever a piece does not end on one.
  setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

bool same_file(const struct stat &a, const struct stat &b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int create_new_file(const char *path)
{
  // The mode fopen("wb") gives a new file: 0666 less the umask.
  return create_new_file_at(AT_FDCWD, path, 0666);
}

int create_new_file_at(int folder, const char *name, mode_t mode)
{
  // A path that does not fit is refused rather than cut into another name.
  if (strlen(name) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Read and write: the hash of what was written is read back from it.
  return openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

mode_t copied_mode(const struct stat &from) { return from.st_mode & 0777; }

FILE *writing_stream(int fd)
{
  // A buffer of one block keeps every write to the disk a whole block: with
  // the default, smaller buffer each block would go out in two writes.
  static char write_buffer[COPY_BLOCK];
  Descriptor owned(fd);
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    const int error = errno;
    owned.reset();
    errno = error;
    return nullptr;
  }
  owned.release();  // the stream owns it now
  setvbuf(f, write_buffer, _IOFBF, sizeof write_buffer);
  return f;
}

SharedDescriptor duplicate(FILE *f)
{
  Descriptor fd(dup(fileno(f)));
  if (!fd) return nullptr;
  // Without room for its holder, the copy is closed here.
  const Descriptor *held = new (std::nothrow) Descriptor(std::move(fd));
  if (!held) {
    errno = ENOMEM;
    return nullptr;
  }
  try {
    return SharedDescriptor(held);
  } catch (const std::bad_alloc &) {
    // The holder has closed it already.
    errno = ENOMEM;
    return nullptr;
  }
}

const char *exhausted_line(int error)
{
  switch (error) {
  case EMFILE:
  case ENFILE: return _("\nLe programme a trop de fichiers ouverts.");
  case ENOMEM: return _("\nPas assez de mémoire.");
  default: return nullptr;
  }
}

long name_max_of(const char *folder)
{
  const long most = pathconf(folder, _PC_NAME_MAX);
  return most > 0 ? most : NAME_MAX;
}

int free_space_of(const char *folder, int64_t *bytes)
{
  struct statvfs fs;
  if (statvfs(folder, &fs) != 0) return -1;
  *bytes = (int64_t)fs.f_bavail * (int64_t)fs.f_frsize;
  return 0;
}

long file_system_of(const char *folder)
{
  struct statfs fs;
  if (statfs(folder, &fs) != 0) return 0;
  return (long)fs.f_type;
}

static int64_t clock_ns(clockid_t clock)
{
  timespec t;
  clock_gettime(clock, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

double monotonic_seconds() { return (double)clock_ns(CLOCK_MONOTONIC) / 1e9; }

bool sync_file(int fd)
{
  const int64_t start = clock_ns(CLOCK_MONOTONIC), start_cpu = clock_ns(CLOCK_THREAD_CPUTIME_ID);
  int result;
  do result = hooks.sync_descriptor(fd);
  while (result != 0 && errno == EINTR);
  const int error = errno;
  sync_nanoseconds += clock_ns(CLOCK_MONOTONIC) - start;
  sync_cpu_nanoseconds += clock_ns(CLOCK_THREAD_CPUTIME_ID) - start_cpu;
  errno = error;
  return result == 0;
}

bool sync_folder(const char *folder)
{
  const Descriptor fd(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && sync_folder_fd(fd.get());
}

bool sync_folder_fd(int folder)
{
  // Some file systems keep no folder data to flush and say so.
  return sync_file(folder) || errno == EINVAL || errno == EOPNOTSUPP;
}

int exists(const char *path)
{
  struct stat st;
  const Descriptor fd(open_user_file(path, &st));
  return fd ? 1 : 0;
}
