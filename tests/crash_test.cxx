// A power cut at any moment of a re-split or of a join over an old file
// leaves, once the disk is mounted again, a first piece only beside a whole
// set that its checksum file accepts, and at the rebuilt name the old file
// or the new one, whole: never an old first piece heading new pieces.
//
// The operation runs in a child on a small file system (ext4, btrfs) made
// in an image file. The child is held at every flush, before and after it,
// and at times in between; at each hold the image is cloned as it is then
// on its "disk" (the blocks the loop device has been given), which is what
// a power cut at that moment would leave. The clones lie on an outer btrfs
// so they cost next to nothing. Once the run is over each clone is mounted
// (its journal or log replays), checked, and unmounted. The re-split runs
// twice: its pieces one at a time, and side by side from the first.
#include "engine_support.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <tuple>

using namespace engine;

namespace {

const int N = 16;
const int64_t S = 128 << 10;
const int64_t L = N * S - 1000;
// The two versions of the file, of the same size: the set of version A is
// on the disk when the file, now version B, is split again.
const std::string version_a = pattern_bytes((size_t)L, 5);
const std::string version_b = pattern_bytes((size_t)L, 6);
// What sits at the join's rebuilt name before it.
const std::string old_file = pattern_bytes(70000, 7);

// Holds at times between the flushes: that long after each hold ends, in
// turn. Past that many of them the child runs on to its next flush.
const long between_us[] = {300, 1000, 2500, 700, 5000};
const int max_timed_holds = 60;

// A file system in an image file, mounted on a loop device that goes with
// the mount (mount -o loop sets it to clear itself).
struct Mounted {
  std::string at;
  bool mounted = false;
  Mounted(const std::string &image, const std::string &where) : at(where)
  {
    mkdir(at.c_str(), 0755);
    mounted = shell("mount -o loop '" + image + "' '" + at + "' 2>/dev/null") == 0;
  }
  bool unmount()
  {
    if (mounted) mounted = shell("umount '" + at + "'") != 0;
    return !mounted;
  }
  ~Mounted() { unmount(); }
};

bool make_fs(const std::string &type, const std::string &image, const std::string &size)
{
  const std::string mkfs = type == "ext4" ? "mkfs.ext4 -q -F" : "mkfs.btrfs -q -f";
  return shell("truncate -s " + size + " '" + image + "' && " + mkfs + " '" + image +
               "' >/dev/null 2>&1") == 0;
}

// The child's flushes: each one holds the child before and after. The
// count of these holds, in memory the parent shares, tells them apart
// from the parent's own (SIGTSTP cannot: the kernel drops it for a child
// with no terminal, as under CI).
std::atomic<int> *flush_holds_made = nullptr;
void hold_at_flush()
{
  ++*flush_holds_made;
  raise(SIGSTOP);
}
int holding_sync(int fd)
{
  hold_at_flush();
  const int result = fsync(fd);
  const int error = errno;
  hold_at_flush();
  errno = error;
  return result;
}

double now_seconds()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Waits until the child stops or ends, or the time is past: true with its
// status when it did. SIGCHLD is blocked, so it is waited for.
bool child_changed(pid_t pid, int *status, double until)
{
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    if (waitpid(pid, status, WUNTRACED | WNOHANG) == pid) return true;
    const double left = until - now_seconds();
    if (left <= 0) return false;
    timespec t{(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
    sigtimedwait(&chld, nullptr, &t);
  }
}

class Crash : public testing::TestWithParam<std::tuple<const char *, Lanes>> {
protected:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string outer_path = dir / "outer";
  const std::string inner_image = outer_path + "/inner.img";
  const std::string inner_path = dir / "inner";
  const std::string out = inner_path + "/out";
  std::unique_ptr<Mounted> outer, inner;
  std::vector<std::string> images;
  int flush_holds = 0, timed_holds = 0;

  const char *fs() const { return std::get<0>(GetParam()); }
  Lanes lanes() const { return std::get<1>(GetParam()); }

  void SetUp() override
  {
    const std::string type = fs();
    if (!private_mounts()) GTEST_SKIP() << "this process cannot have mounts of its own here";
    if (!make_fs("btrfs", dir / "outer.img", "2G"))
      GTEST_SKIP() << "cannot make a btrfs file system here (mkfs.btrfs)";
    outer = std::make_unique<Mounted>(dir / "outer.img", outer_path);
    if (!outer->mounted) GTEST_SKIP() << "cannot mount a btrfs file system on a loop device here";
    // btrfs needs some 114 MiB for its own, ext4 much less.
    ASSERT_TRUE(make_fs(type, inner_image, type == std::string("ext4") ? "40M" : "128M"))
        << "mkfs." << type;
    inner = std::make_unique<Mounted>(inner_image, inner_path);
    ASSERT_TRUE(inner->mounted) << "the " << type << " image on a loop device";
    make_dir(in);
    make_dir(out);
  }

  // The image as its disk holds it now.
  void take_image()
  {
    const std::string image = outer_path + "/held-" + std::to_string(images.size()) + ".img";
    ASSERT_EQ(shell("cp --reflink=always '" + inner_image + "' '" + image + "'"), 0);
    images.push_back(image);
  }

  // Runs the operation in a child, held at each flush and at times in
  // between, an image taken at each hold. The child ends with 0 when the
  // operation showed its success box (which starts with success), 4 when
  // the split's pieces did not go as the test asked.
  void run_held(const std::function<void()> &operation, const std::string &success)
  {
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    void *shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    flush_holds_made = new (shared) std::atomic<int>(0);
    int flush_holds_seen = 0;
    const pid_t pid = fork();
    if (pid == 0) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      start_program();
      hooks.sync_descriptor = holding_sync;
      use_lanes(lanes());
      operation();
      press();
      if ((lane_rounds > 0) != (lanes() == Lanes::side)) _exit(4);
      for (const Box &b : fake_nice::boxes)
        if (b.kind == "message" && b.text.rfind(success, 0) == 0) _exit(0);
      _exit(1);
    }
    int status = 0;
    for (size_t turn = 0;; turn++) {
      const double until = now_seconds() + (double)between_us[turn % std::size(between_us)] / 1e6;
      if (timed_holds >= max_timed_holds || !child_changed(pid, &status, until)) {
        if (timed_holds < max_timed_holds) kill(pid, SIGSTOP);
        waitpid(pid, &status, WUNTRACED);
      }
      if (!WIFSTOPPED(status)) break;
      // A hold at a flush may come with the parent's stop on its way.
      if (*flush_holds_made > flush_holds_seen) {
        flush_holds_seen = *flush_holds_made;
        flush_holds++;
      } else {
        timed_holds++;
      }
      take_image();
      kill(pid, SIGCONT);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    munmap(shared, sizeof(std::atomic<int>));
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by itself";
    ASSERT_NE(WEXITSTATUS(status), 4) << "the pieces went " << lanes_name(lanes());
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the operation succeeded";
    take_image();
    // Two btrfs of one identity are never mounted at once.
    ASSERT_TRUE(inner->unmount());
  }

  // Mounts each image in turn and gives what check finds wrong with its
  // folder "out" (empty when sound), by image; counts in *states what
  // check says it holds when sound.
  std::vector<std::string> faults(const std::function<std::string(const std::string &, std::string *)> &check,
                                  std::map<std::string, int> *states)
  {
    std::vector<std::string> found;
    for (const std::string &image : images) {
      Mounted m(image, dir / "check");
      std::string state, fault;
      if (!m.mounted)
        fault = "does not mount";
      else
        fault = check(dir / "check/out", &state);
      if (!m.unmount()) fault = "does not unmount";
      if (fault.empty())
        (*states)[state]++;
      else
        found.push_back(image.substr(outer_path.size() + 1) + ": " + fault);
    }
    return found;
  }

  void report(const std::string &what, const std::map<std::string, int> &states,
              const std::vector<std::string> &bad)
  {
    std::string tally;
    for (const auto &[state, count] : states) tally += ", " + state + " " + std::to_string(count);
    printf("%s on %s: %zu images (%d held at a flush, %d between), %zu bad%s\n", what.c_str(),
           fs(), images.size(), flush_holds, timed_holds, bad.size(), tally.c_str());
    std::string list;
    for (const std::string &b : bad) list += "\n  " + b;
    EXPECT_TRUE(bad.empty()) << bad.size() << " of " << images.size() << " images:" << list;
    // Held at the flushes, before and after each (the parent's own hold can
    // take the place of one now and then).
    EXPECT_GE(flush_holds, 3);
  }

  void re_split();
};

// The pieces side by side from the first, for the re-split alone.
class SideBySideCrash : public Crash {};

// What a crash left of a set in folder: "" when a first piece sits only
// beside a whole set, every piece listed in its checksum file, sha256sum
// accepting it, no other piece, the pieces holding version A or B.
std::string set_fault(const std::string &folder, std::string *state)
{
  const std::vector<std::string> names = list_dir(folder);
  auto has = [&](const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (!has("film.avi.m001")) {
    *state = "no set";
    return "";
  }
  if (!has("film.avi.sha256")) return "a first piece without a checksum file";
  if (shell("cd '" + folder + "' && sha256sum --quiet --strict -c film.avi.sha256 >/dev/null 2>&1") != 0)
    return "sha256sum refuses the set";
  // The names the checksum file lists, in its order.
  std::vector<std::string> listed;
  const std::string sums = read_file(folder + "/film.avi.sha256");
  for (size_t at = 0; at < sums.size();) {
    const size_t end = sums.find('\n', at);
    const size_t name = sums.find("  ", at);
    if (end == std::string::npos || name == std::string::npos || name > end)
      return "a checksum file line that is not whole";
    listed.push_back(sums.substr(name + 2, end - name - 2));
    at = end + 1;
  }
  std::vector<std::string> pieces;
  for (const std::string &n : names)
    if (n.rfind("film.avi.m", 0) == 0) pieces.push_back(n);
  if (listed != piece_names("film.avi", (int)listed.size()) || pieces != listed)
    return "pieces beside the set that its checksum file does not list";
  std::string joined;
  for (const std::string &p : pieces) joined += read_file(folder + "/" + p);
  if (joined == version_a)
    *state = "set of A";
  else if (joined == version_b)
    *state = "set of B";
  else
    return "a set that sha256sum accepts holding neither version";
  return "";
}

std::string rebuilt_fault(const std::string &folder, std::string *state)
{
  if (!file_exists(folder + "/film.avi")) return "no file at the rebuilt name";
  const std::string bytes = read_file(folder + "/film.avi");
  if (bytes == old_file)
    *state = "old file";
  else if (bytes == version_a)
    *state = "new file";
  else
    return "a file at the rebuilt name that is neither the old one nor the new one (" +
           std::to_string(bytes.size()) + " bytes)";
  return "";
}

}  // namespace

void Crash::re_split()
{
  // The set of version A, as a split leaves it, on the disk for good.
  write_file(in + "/film.avi", version_a);
  ASSERT_EQ(shell("cd '" + out + "' && split -b " + std::to_string(S) +
                  " -a 3 -d --numeric-suffixes=1 '" + in + "/film.avi' film.avi.m"),
            0);
  write_reference_sums(out, "film.avi");
  ASSERT_EQ(shell("sync -f '" + out + "'"), 0);
  write_file(in + "/film.avi", version_b);
  take_image();

  run_held(
      [&] {
        use_typed_size(std::to_string(S), OCTET);
        choose(in + "/film.avi", out, false);
        fake_nice::answers = {1, 1};
      },
      "La division du fichier\n\n\"" + in + "/film.avi\"\n\nen " + std::to_string(N) +
          " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des divisions sont "
          "dans \"" + out + "/film.avi.sha256\".");
  if (HasFatalFailure()) return;
  std::map<std::string, int> states;
  const std::vector<std::string> bad = faults(set_fault, &states);
  report(lanes() == Lanes::side ? "re-split side by side" : "re-split", states, bad);
  EXPECT_GE(flush_holds, N + 1) << "every piece and the checksum file";
}

TEST_P(Crash, AReSplitLeavesNoOldFirstPieceBesideNewPieces) { re_split(); }
TEST_P(SideBySideCrash, AReSplitLeavesNoOldFirstPieceBesideNewPieces) { re_split(); }

TEST_P(Crash, AJoinLeavesTheOldFileOrTheNewOneWhole)
{
  write_file(in + "/film.avi", version_a);
  ASSERT_EQ(shell("cd '" + in + "' && split -b " + std::to_string(S) +
                  " -a 3 -d --numeric-suffixes=1 film.avi film.avi.m && rm film.avi"),
            0);
  write_reference_sums(in, "film.avi");
  write_file(out + "/film.avi", old_file);
  ASSERT_EQ(shell("sync -f '" + out + "'"), 0);
  take_image();

  run_held(
      [&] {
        choose(in + "/film.avi.m001", out, true);
        fake_nice::answers = {1, 0};
      },
      "L'opération de rassemblement finie avec succès!");
  if (HasFatalFailure()) return;
  std::map<std::string, int> states;
  report("join", states, faults(rebuilt_fault, &states));
}

std::string fs_name(const testing::TestParamInfo<std::tuple<const char *, Lanes>> &info)
{
  return std::get<0>(info.param);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Crash,
                         testing::Combine(testing::Values("ext4", "btrfs"), testing::Values(Lanes::one)),
                         fs_name);
INSTANTIATE_TEST_SUITE_P(FileSystems, SideBySideCrash,
                         testing::Combine(testing::Values("ext4", "btrfs"), testing::Values(Lanes::side)),
                         fs_name);
