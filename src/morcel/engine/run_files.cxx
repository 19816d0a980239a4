// This run's files: created, placed, committed or removed in one place.
#include "run_files.h"

#include "files.h"
#include "hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

// The run whose files a stop signal or an exit inside an operation
// removes; set by the run while it lives.
RunFiles *current_run = nullptr;

int open_tmpfile(int folder, mode_t mode)
{
  return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// Hidden temporary names: ".morcelix-" and six letters or digits. Nothing
// else in a folder is ever taken for a leftover.
static const char TEMP_PREFIX[] = ".morcelix-";
enum { TEMP_LETTERS = 6 };

static std::string temp_name()
{
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[TEMP_LETTERS];
  if (getrandom(random, sizeof random, 0) != (ssize_t)sizeof random)
    for (unsigned char &r : random) r = (unsigned char)rand();
  std::string name = TEMP_PREFIX;
  for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
  return name;
}

static bool is_temp_name(const char *name)
{
  const size_t prefix = sizeof TEMP_PREFIX - 1;
  if (strncmp(name, TEMP_PREFIX, prefix) != 0 || strlen(name) != prefix + TEMP_LETTERS)
    return false;
  for (const char *p = name + prefix; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
      return false;
  return true;
}

// A new hidden name in the folder: the name, given to make (which creates
// it and gives 0, or fails with errno), tried again while it is taken.
template <class Make> static std::string new_temp(Make make)
{
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string temp = temp_name();
    if (make(temp) == 0) return temp;
    if (errno != EEXIST) return "";
  }
  return "";
}

RunFiles::RunFiles(int folder, mode_t mode) : folder_(folder), mode_(mode) { current_run = this; }

RunFiles::~RunFiles()
{
  if (!committed_) discard();
  if (current_run == this) current_run = nullptr;
}

// Every file made is noted, or it would outlive a failed run: the room for
// its note is taken before it is made, and noting it then cannot fail.
FILE *RunFiles::create(const std::string &name)
{
  made_.reserve(made_.size() + 1);
  std::string noted = name;
  const int fd = create_new_file_at(folder_, name.c_str(), mode_);
  if (fd < 0) return nullptr;
  made_.push_back(std::move(noted));
  return writing_stream(fd);
}

FILE *RunFiles::create_unplaced(const std::string &name)
{
  unplaced_.reserve(unplaced_.size() + 1);
  std::string noted = name;
  int fd = hooks.open_unnamed(folder_, mode_);
  std::string temp;
  if (fd < 0) {
    temp = new_temp([&](const std::string &hidden) {
      fd = create_new_file_at(folder_, hidden.c_str(), mode_);
      return fd < 0 ? -1 : 0;
    });
    if (temp.empty()) return nullptr;
  }
  // Held as long as this program runs: another one's clean-up leaves it.
  flock(fd, LOCK_EX | LOCK_NB);
  Descriptor written(fd);
  Descriptor kept(dup(fd));
  if (!kept) {
    const int error = errno;
    written.reset();
    if (!temp.empty()) unlinkat(folder_, temp.c_str(), 0);
    errno = error;
    return nullptr;
  }
  fcntl(kept.get(), F_SETFD, FD_CLOEXEC);
  unplaced_.push_back({std::move(noted), std::move(kept), std::move(temp)});
  return writing_stream(written.release());
}

RunFiles::Unplaced *RunFiles::unplaced(const std::string &name)
{
  for (Unplaced &u : unplaced_)
    if (u.name == name) return &u;
  return nullptr;
}

int RunFiles::unplaced_fd(const std::string &name)
{
  Unplaced *u = unplaced(name);
  return u && u->fd ? u->fd.get() : -1;
}

// Links an unnamed file to a name in the folder: through /proc, which any
// user may do, or by its descriptor alone, which needs more rights.
static int link_unnamed(int fd, int folder, const std::string &name)
{
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return -1;
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

// Renames a hidden file of the folder to a name where nothing may sit.
static int rename_new(int folder, const std::string &from, const std::string &to)
{
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without that rename: a link fails as well where a name
  // is taken; one without links (FAT) has been checked just before.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0)
    return unlinkat(folder, from.c_str(), 0) == 0 || errno == ENOENT ? 0 : -1;
  if (errno == EEXIST) return -1;
  if (name_taken_at(folder, to.c_str())) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folder, from.c_str(), folder, to.c_str());
}

bool RunFiles::place(const std::string &name, bool replace)
{
  Unplaced *u = unplaced(name);
  if (!u) {
    errno = ENOENT;
    return false;
  }
  made_.reserve(made_.size() + 1);
  std::string noted = name;
  if (u->temp.empty()) {
    if (!replace) {
      // Where nothing sits, the unnamed file takes its name in one step.
      if (link_unnamed(u->fd.get(), folder_, name) != 0) return false;
      made_.push_back(std::move(noted));
      return true;
    }
    // A rename replaces what sits at the name in one step, never writing
    // through it: the unnamed file gets a hidden name first.
    u->temp = new_temp([&](const std::string &hidden) { return link_unnamed(u->fd.get(), folder_, hidden); });
    if (u->temp.empty()) return false;
  }
  if (replace ? renameat(folder_, u->temp.c_str(), folder_, name.c_str()) != 0
              : rename_new(folder_, u->temp, name) != 0)
    return false;
  u->temp.clear();
  // What replaced a file is the result, never to be removed: the file it
  // replaced is gone. A new name is this run's until the commit.
  if (!replace) made_.push_back(std::move(noted));
  return true;
}

bool RunFiles::sync_folder() { return sync_folder_fd(folder_); }

void RunFiles::commit() { finish(false); }

void RunFiles::discard() { finish(true); }

void RunFiles::finish(bool remove_made)
{
  workers.stop();
  // A hidden name left now is of a file that never got its own.
  for (Unplaced &u : unplaced_) {
    if (!u.temp.empty()) unlinkat(folder_, u.temp.c_str(), 0);
    u.fd.reset();
  }
  if (remove_made)
    for (const std::string &name : made_) unlinkat(folder_, name.c_str(), 0);
  unplaced_.clear();
  made_.clear();
  committed_ = true;
}

void remove_leftovers(int folder)
{
  // The listing reads through a descriptor of its own: the folder's stays.
  Descriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return;
  // Once it opens, the listing owns the descriptor and closes it.
  DIR *d = fdopendir(listed.get());
  if (!d) return;
  listed.release();
  while (struct dirent *e = readdir(d)) {
    if (!is_temp_name(e->d_name)) continue;
    const Descriptor fd(openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) continue;
    struct stat st;
    // A file a running program holds is that program's work in progress.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}
