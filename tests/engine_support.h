// Shared by the size, split and join tests: the controls set as a user sets
// them, the boxes they expect, and the faults they inject.
#ifndef ENGINE_SUPPORT_H
#define ENGINE_SUPPORT_H

#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/app/arguments.h"
#include "morcel/engine/copy.h"
#include "morcel/engine/files.h"
#include "morcel/engine/hooks.h"
#include "morcel/engine/pieces.h"
#include "morcel/engine/run_files.h"
#include "morcel/engine/units.h"
#include "morcel/operations/actions.h"
#include "morcel/operations/split.h"
#include "morcel/ui/fields.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/progress.h"
#include "morcel/ui/size.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine {

using fake_nice::Box;
inline Box ask(const std::string &text) { return {"ask", text}; }
inline Box ask_default_no(const std::string &text) { return {"ask_default_no", text}; }
inline Box message(const std::string &text) { return {"message", text}; }
inline Box alert(const std::string &text) { return {"alert", text}; }

enum { MO = 0, KO = 1, OCTET = 2 };

inline void use_preset(int row)
{
  I->radio_predefinie->value(1);
  I->radio_autre->value(0);
  I->choice_predefinie->value(row);
}

inline void use_typed_size(const std::string &text, int unite)
{
  I->radio_predefinie->value(0);
  I->radio_autre->value(1);
  I->input_autre_taille->value(text.c_str());
  I->choice_unite->value(unite);
}

inline void choose(const std::string &fichier, const std::string &chemin, bool join)
{
  I->check_rassembler->value(join ? 1 : 0);
  I->input_fichier->value(fichier.c_str());
  I->input_chemin->value(chemin.c_str());
}

// The action button, as the user presses it.
inline void press() { I->btn_split->do_callback(); }

// The piece names of a set, ".m001" to ".mNNN".
inline std::vector<std::string> piece_names(const std::string &name, int n)
{
  std::vector<std::string> names;
  char ext[16];
  for (int k = 1; k <= n; k++) {
    snprintf(ext, sizeof ext, ".m%03d", k);
    names.push_back(name + ext);
  }
  return names;
}

// The checksum file sha256sum writes for the pieces of name in folder, as
// every split writes it beside them (name holds no single quote).
inline void write_reference_sums(const std::string &folder, const std::string &name)
{
  ASSERT_EQ(shell("cd '" + folder + "' && sha256sum '" + name + "'.m[0-9][0-9][0-9] > '" + name +
                  ".sha256'"),
            0);
}

// True when sha256sum, run in the folder, accepts the checksum file.
inline bool sha256sum_accepts(const std::string &folder, const std::string &name)
{
  return shell("cd '" + folder + "' && sha256sum --quiet --strict -c '" + name +
               ".sha256' >/dev/null") == 0;
}

inline void make_dir(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// While alive, files are reached with the rights of the user nobody: root's
// override of permissions is gone, so "cannot read" and "cannot write" are
// real. Skips the test when the system does not drop it.
struct AsNobody {
  static constexpr uid_t uid = 65534;
  bool active = false;
  explicit AsNobody(const std::string &probe_dir)
  {
    std::string probe = probe_dir + "/.probe";
    write_file(probe, "x");
    chmod(probe.c_str(), 0);
    setfsgid(uid);
    setfsuid(uid);
    FILE *f = fopen(probe.c_str(), "rb");
    active = f == nullptr;
    if (f) fclose(f);
    if (!active) restore();
    unlink(probe.c_str());
  }
  void restore()
  {
    setfsuid(0);
    setfsgid(0);
  }
  void resume()
  {
    setfsgid(uid);
    setfsuid(uid);
  }
  ~AsNobody()
  {
    if (active) restore();
  }
};

// While alive, a test that hangs (an open waiting on a named pipe, a read
// that never ends) is killed after that many seconds instead of waiting
// for the test runner.
struct NoHang {
  explicit NoHang(unsigned seconds) { alarm(seconds); }
  ~NoHang() { alarm(0); }
};

// While alive, no file of this process may grow past limit bytes; a write
// that would is refused (EFBIG) instead of killing the process.
struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t limit)
  {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit r = old;
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// A small file system of its own, to fill up; mounted only when the system
// lets the test mount, and only for this process (gone with it, even when
// it is killed).
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string &where, const std::string &size) : path(where)
  {
    mkdir(path.c_str(), 0755);
    mounted = private_mounts() &&
              mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk()
  {
    if (mounted) umount(path.c_str());
  }
};

// The ways a copy goes: every way in place, as the program runs (blocks
// shared where the file system can, the pipe for the rest); the kernel's
// own copy alone (copy_file_range); the pipe alone (splice); or the
// streams through the copy buffer.
enum class Way { all, kernel, pipe, streams };
inline const Way every_way[] = {Way::all, Way::kernel, Way::pipe, Way::streams};
inline const Way kernel_ways[] = {Way::all, Way::kernel, Way::pipe};
inline const char *way_name(Way w)
{
  switch (w) {
  case Way::all: return "all";
  case Way::kernel: return "kernel";
  case Way::pipe: return "pipe";
  default: return "streams";
  }
}
inline std::ostream &operator<<(std::ostream &os, Way w) { return os << way_name(w); }
inline std::string way_test_name(const testing::TestParamInfo<Way> &info)
{
  return way_name(info.param);
}

// The bytes the kernel has copied since the way was chosen, each of its
// ways: a test on a kernel's way checks that it was taken.
inline int64_t kernel_bytes = 0;
inline int64_t shared_bytes = 0;
inline ssize_t counted(KernelWay way, int fd_in, int64_t at, int fd_out, size_t len)
{
  const ssize_t n = way(fd_in, at, fd_out, len);
  if (n > 0) kernel_bytes += n;
  return n;
}
inline ssize_t counted_share(int fd_in, int64_t at, int fd_out, size_t len)
{
  const ssize_t n = counted(share_blocks, fd_in, at, fd_out, len);
  if (n > 0) shared_bytes += n;
  return n;
}
inline ssize_t counted_pipe(int fd_in, int64_t at, int fd_out, size_t len)
{
  return counted(pipe_copy, fd_in, at, fd_out, len);
}
inline ssize_t counted_copy(int fd_in, int64_t at, int fd_out, size_t len)
{
  return counted(range_copy, fd_in, at, fd_out, len);
}

inline void use_way(Way w)
{
  hooks.kernel_share = w == Way::all ? counted_share : nullptr;
  hooks.kernel_pipe = w == Way::all || w == Way::pipe ? counted_pipe : nullptr;
  hooks.kernel_copy = w == Way::all || w == Way::kernel ? counted_copy : nullptr;
  kernel_bytes = shared_bytes = 0;
}

// The two ways a file that must appear whole is written: unnamed
// (O_TMPFILE), or under a hidden temporary name where the file system
// cannot make unnamed files (FAT).
enum class Temp { unnamed, named };
inline const char *temp_name(Temp t) { return t == Temp::unnamed ? "unnamed" : "named"; }
inline std::ostream &operator<<(std::ostream &os, Temp t) { return os << temp_name(t); }
inline int no_unnamed_files(int, mode_t)
{
  errno = EOPNOTSUPP;
  return -1;
}
inline int (*const program_unnamed)(int, mode_t) = hooks.open_unnamed;
inline void use_temp(Temp t) { hooks.open_unnamed = t == Temp::unnamed ? program_unnamed : no_unnamed_files; }

// How the split copies its pieces: one at a time, as it starts (side by
// side only past the first 64 MiB, which these tests' files never reach),
// or side by side from the first piece, whatever their size. That path
// goes only through the program's own ways, uncounted: its threads copy at
// once.
enum class Lanes { one, side };
inline const char *lanes_name(Lanes l) { return l == Lanes::one ? "one" : "side"; }
inline std::ostream &operator<<(std::ostream &os, Lanes l) { return os << lanes_name(l); }
inline void use_lanes(Lanes l)
{
  if (l == Lanes::one) return;
  hooks.kernel_share = share_blocks;
  hooks.kernel_pipe = pipe_copy;
  hooks.kernel_copy = range_copy;
  hooks.lane_least = 1;
  hooks.lanes_from_start = true;
}

// A flush that takes no time: for tests of what the window shows at the
// end, which a slow disk would change (durable_test.cxx tests the flushes).
inline int instant_sync(int) { return 0; }

// The hidden temporary files in a folder.
inline std::vector<std::string> hidden_files(const std::string &folder)
{
  std::vector<std::string> hidden;
  for (const std::string &name : list_dir(folder))
    if (name[0] == '.') hidden.push_back(name);
  return hidden;
}

// True when the kernel copies between two files of this folder (a file
// system that cannot would send every copy through the streams).
inline bool kernel_copies_in(const std::string &folder)
{
  const std::string a = folder + "/.copy-a", b = folder + "/.copy-b";
  write_file(a, "probe");
  const int in = open(a.c_str(), O_RDONLY), out = open(b.c_str(), O_WRONLY | O_CREAT, 0644);
  off64_t at = 0;
  const bool copies = in >= 0 && out >= 0 && copy_file_range(in, &at, out, nullptr, 5, 0) == 5;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  unlink(a.c_str());
  unlink(b.c_str());
  return copies;
}

// True when the way can copy between two files of this folder: only the
// kernel's own copy may be missing (an old kernel, a sandbox).
inline bool way_copies_in(Way w, const std::string &folder)
{
  return w != Way::kernel || kernel_copies_in(folder);
}

// A kernel copy that fails once, at its call number `call` (1 for the
// first), with `error`, or copies nothing and says so when error is 0.
// With source_lost the source cannot be read any more from that call on,
// as if its disk had gone: its descriptor then reads a folder.
struct KernelFault {
  int call;
  int error;
  bool source_lost = false;
};
inline KernelFault kernel_fault{0, 0};
inline int kernel_calls = 0;
inline KernelWay faulty_target = nullptr;
inline ssize_t faulty_copy(int fd_in, int64_t at, int fd_out, size_t len)
{
  if (++kernel_calls == kernel_fault.call) {
    if (kernel_fault.source_lost) {
      const int folder = open("/", O_RDONLY | O_DIRECTORY);
      dup2(folder, fd_in);
      close(folder);
    }
    if (kernel_fault.error == 0) return 0;
    errno = kernel_fault.error;
    return -1;
  }
  return faulty_target(fd_in, at, fd_out, len);
}

// The fault goes to the way that copies the bytes: the pipe, but for the
// kernel's own copy alone. Its calls are the only ones counted.
inline void inject(const KernelFault &fault, Way w = Way::kernel)
{
  use_way(w);
  KernelWay &way = w == Way::kernel ? hooks.kernel_copy : hooks.kernel_pipe;
  faulty_target = way;
  way = faulty_copy;
  kernel_fault = fault;
  kernel_calls = 0;
}

}  // namespace engine

#endif
