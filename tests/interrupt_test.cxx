// A split or a join that dies part way (SIGKILL: a power cut, a lost
// session) or is asked to stop (SIGTERM at logout) never leaves a set or a
// file that looks whole: no first piece after a split, the old file byte
// for byte after a join. The operation runs in a child process, which
// holds itself (SIGSTOP) at a point of the run; the test then sends the
// signal and looks at what is on disk. Each way the copy can go, each way
// a file that must appear whole is written, and the split's pieces one at
// a time or side by side.
#include "engine_support.h"

#include <atomic>
#include <dirent.h>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

using namespace engine;

namespace {

const int N = 20;
const int64_t S = 1 << 20;
const std::string bytes = pattern_bytes((size_t)(N * S - 1000), 3);

enum class Op { split, join };
std::ostream &operator<<(std::ostream &os, Op op) { return os << (op == Op::split ? "split" : "join"); }

// Where the child holds itself.
enum class Point { first_piece, middle, last_piece, sync };
const Point points[] = {Point::first_piece, Point::middle, Point::last_piece, Point::sync};
const char *point_name(Point p)
{
  switch (p) {
  case Point::first_piece: return "first piece";
  case Point::middle: return "middle";
  case Point::last_piece: return "last piece";
  case Point::sync: return "sync";
  }
  return "";
}

// True when this process holds open a file whose path starts with prefix.
bool holds_open(const std::string &prefix)
{
  bool found = false;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return false;
  while (struct dirent *e = readdir(d)) {
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).rfind(prefix, 0) == 0) found = true;
  }
  closedir(d);
  return found;
}

// True when the file at path has some bytes: its copy has begun.
bool written_to(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The rounds side by side the child had copied when it held itself, in
// memory the parent shares.
std::atomic<long> *held_rounds = nullptr;
void hold()
{
  *held_rounds = lane_rounds.load();
  raise(SIGSTOP);
}

// The flush that holds the process: the one of the file whose path starts
// with hold_at_sync. The flushes run on worker threads in no set order; the
// split's last piece is flushed before piece 1 gets its name, the join's
// rebuilt file before it gets its own (its folder's path has no slash).
std::string hold_at_sync;
int holding_sync(int fd)
{
  char self[64], target[PATH_MAX];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(self, target, sizeof target - 1);
  if (n > 0 && std::string(target, (size_t)n).rfind(hold_at_sync, 0) == 0) hold();
  return fsync(fd);
}

class Interrupt : public testing::TestWithParam<std::tuple<Op, Way, Temp, Lanes>> {
protected:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string old_file = "the user's file, which the join must leave as it was";

  Op op() const { return std::get<0>(GetParam()); }
  Lanes lanes() const { return std::get<3>(GetParam()); }

  void SetUp() override
  {
    if (!way_copies_in(std::get<1>(GetParam()), dir.path))
      GTEST_SKIP() << "the kernel cannot copy between files here";
    void *shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    held_rounds = new (shared) std::atomic<long>(0);
    make_dir(in);
    make_dir(out);
    write_file(in + "/film.avi", bytes);
    if (op() == Op::join) {
      ASSERT_EQ(shell("cd '" + in + "' && split -b " + std::to_string(S) +
                      " -a 3 -d --numeric-suffixes=1 film.avi film.avi.m && rm film.avi"),
                0);
      write_reference_sums(in, "film.avi");
    }
  }

  void TearDown() override
  {
    if (held_rounds) munmap(held_rounds, sizeof(std::atomic<long>));
    held_rounds = nullptr;
  }

  // Resets what a run in the folders left, for the next one.
  void restore()
  {
    shell("rm -rf '" + out + "' && mkdir '" + out + "'");
    if (op() == Op::join) write_file(out + "/film.avi", old_file);
  }

  // The child's side: the operation, held at the point by a watcher thread
  // or by the flush. Exits 3 if the operation ended before it was held.
  [[noreturn]] void run_child(Point point)
  {
    start_program();
    use_way(std::get<1>(GetParam()));
    use_temp(std::get<2>(GetParam()));
    use_lanes(lanes());
    const std::string piece = op() == Op::split ? out + "/film.avi.m" : in + "/film.avi.m";
    const char *number = point == Point::first_piece ? "001" : point == Point::middle ? "010" : "020";
    const std::string trigger = piece + number;
    if (point == Point::sync) {
      hooks.sync_descriptor = holding_sync;
      hold_at_sync = op() == Op::split ? out + "/film.avi.m020" : out + "/";
    } else {
      // What the program is doing shows in its open files: the output
      // being written in out, and for the join the piece it reads; and for
      // the split in its pieces, once their copy has begun.
      std::thread([this, trigger, point] {
        for (;;) {
          const bool at = op() == Op::split && point != Point::first_piece
                              ? written_to(trigger)
                              : holds_open(out + "/") && (op() == Op::split || holds_open(trigger));
          if (at) break;
          usleep(20);
        }
        hold();
      }).detach();
    }
    if (op() == Op::split) {
      use_typed_size(std::to_string(S), OCTET);
      choose(in + "/film.avi", out, false);
      fake_nice::answers = {1};
    } else {
      choose(in + "/film.avi.m001", out, true);
      fake_nice::answers = {1, 0};
    }
    press();
    _exit(3);
  }

  // True while the held run's result is not out yet: the split's piece 1
  // has no name, the join's old file is still there.
  bool result_not_out()
  {
    if (op() == Op::split) return !name_taken((out + "/film.avi.m001").c_str());
    return file_exists(out + "/film.avi") && read_file(out + "/film.avi") == old_file;
  }

  // Runs the operation in a child held at the point, sends it sig, and
  // gives its wait status; retries when the run was over too soon. The
  // watcher thread sees its point a while after the program reaches it, and
  // on a loaded machine the run may have ended meanwhile: a hold that comes
  // once the result is out is too late as well.
  int interrupted_run(Point point, int sig)
  {
    for (int attempt = 0; attempt < 5; attempt++) {
      restore();
      *held_rounds = 0;
      const pid_t pid = fork();
      if (pid == 0) run_child(point);
      int status = 0;
      waitpid(pid, &status, WUNTRACED);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 3) continue;
      if (WIFSTOPPED(status) && !result_not_out()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        continue;
      }
      EXPECT_TRUE(WIFSTOPPED(status))
          << "the child held itself; it " << (WIFEXITED(status) ? "exited with " : "died of signal ")
          << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      if (op() == Op::split && lanes() == Lanes::side)
        EXPECT_GT(held_rounds->load(), 0) << "held while its pieces were copied side by side";
      else
        EXPECT_EQ(held_rounds->load(), 0) << "held while its pieces were copied one at a time";
      kill(pid, sig);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
      return status;
    }
    ADD_FAILURE() << "the operation was over every time before it could be held, or its result out";
    return 0;
  }

  // What is left that is not hidden.
  std::vector<std::string> visible(const std::string &folder)
  {
    std::vector<std::string> names;
    for (const std::string &name : list_dir(folder))
      if (name[0] != '.') names.push_back(name);
    return names;
  }
};

}  // namespace

TEST_P(Interrupt, AKillLeavesNothingThatLooksWhole)
{
  for (Point point : points) {
    SCOPED_TRACE(point_name(point));
    const int status = interrupted_run(point, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (op() == Op::split) {
      EXPECT_FALSE(name_taken((out + "/film.avi.m001").c_str())) << "no first piece, no set";
      EXPECT_EQ(read_file(in + "/film.avi"), bytes);
    } else {
      EXPECT_EQ(visible(out), std::vector<std::string>{"film.avi"});
      EXPECT_EQ(read_file(out + "/film.avi"), old_file);
    }
    if (std::get<2>(GetParam()) == Temp::unnamed) {
      EXPECT_EQ(hidden_files(out), std::vector<std::string>{}) << "an unnamed file has no name";
    }
  }
}

TEST_P(Interrupt, SigtermRemovesThisRunsFilesAndEndsWithStatusZero)
{
  for (Point point : points) {
    SCOPED_TRACE(point_name(point));
    const int status = interrupted_run(point, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (op() == Op::split) {
      EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << "nothing of the run";
      EXPECT_EQ(read_file(in + "/film.avi"), bytes);
    } else {
      EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"}) << "no temporary file";
      EXPECT_EQ(read_file(out + "/film.avi"), old_file);
      EXPECT_EQ(list_dir(in).size(), (size_t)N + 1) << "the pieces and their checksum file stay";
    }
  }
}

// What a killed run left is cleared by the next one: its pieces are old
// pieces to the next split, its hidden file goes with the next join into
// that folder, and that run gives a whole result.
TEST_P(Interrupt, TheNextRunAfterAKillGivesAWholeResult)
{
  interrupted_run(Point::middle, SIGKILL);
  start_program();
  use_way(std::get<1>(GetParam()));
  use_temp(std::get<2>(GetParam()));
  use_lanes(lanes());
  if (op() == Op::split) {
    use_typed_size(std::to_string(S), OCTET);
    choose(in + "/film.avi", out, false);
    fake_nice::answers = {1, 1};
    press();
    ASSERT_EQ(fake_nice::boxes.size(), 4u) << "confirm, old pieces, removed, success";
    EXPECT_EQ(fake_nice::boxes[1].text.find("Le programme a trouvé quelques anciennes divisions"), 0u);
    std::vector<std::string> expected = piece_names("film.avi", N);
    expected.push_back("film.avi.sha256");
    EXPECT_EQ(list_dir(out), expected);
    EXPECT_TRUE(sha256sum_accepts(out, "film.avi"));
    EXPECT_EQ(lane_rounds > 0, lanes() == Lanes::side) << "the pieces went " << lanes_name(lanes());
  } else {
    choose(in + "/film.avi.m001", out, true);
    fake_nice::answers = {1, 0};
    press();
    ASSERT_EQ(fake_nice::boxes.size(), 3u) << "confirm, success, keep the pieces";
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"}) << "the leftover went";
    EXPECT_TRUE(read_file(out + "/film.avi") == bytes);
  }
}

std::string interrupt_name(const testing::TestParamInfo<std::tuple<Op, Way, Temp, Lanes>> &info)
{
  return std::string(std::get<0>(info.param) == Op::split ? "split" : "join") + "_" +
         way_name(std::get<1>(info.param)) + "_" + temp_name(std::get<2>(info.param)) +
         (std::get<3>(info.param) == Lanes::side ? "_side_by_side" : "");
}

INSTANTIATE_TEST_SUITE_P(All, Interrupt,
                         testing::Combine(testing::Values(Op::split, Op::join),
                                          testing::Values(Way::all, Way::streams),
                                          testing::Values(Temp::unnamed, Temp::named),
                                          testing::Values(Lanes::one)),
                         interrupt_name);
// The split's pieces side by side from the first, each on its own thread:
// a kill or a stop then comes while several pieces are being written.
INSTANTIATE_TEST_SUITE_P(SideBySide, Interrupt,
                         testing::Combine(testing::Values(Op::split), testing::Values(Way::all),
                                          testing::Values(Temp::unnamed, Temp::named),
                                          testing::Values(Lanes::side)),
                         interrupt_name);

// Past the file-size limit (ulimit -f) the kernel sends SIGXFSZ, which
// would end the program with a short piece: the program ignores it, so the
// write fails and the failure is reported, with its clean-up.
TEST(FileSizeLimitSignal, IsAWriteFailureNotTheEndOfTheProgram)
{
  for (bool join : {false, true}) {
    SCOPED_TRACE(join ? "join" : "split");
    TempDir dir;
    const std::string source = dir / "film.avi";
    write_file(source, pattern_bytes(300000));
    if (join) {
      ASSERT_EQ(shell("cd '" + dir.path + "' && split -b 100000 -a 3 -d --numeric-suffixes=1 "
                      "film.avi film.avi.m && rm film.avi"),
                0);
    }
    const std::string out = dir / "out";
    make_dir(out);
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_DFL);
      start_program();
      rlimit r{150000, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &r);
      if (join) {
        choose(source + ".m001", out, true);
        fake_nice::answers = {1};
      } else {
        use_typed_size("200000", OCTET);
        choose(source, out, false);
        fake_nice::answers = {1};
      }
      press();
      const bool reported = fake_nice::boxes.size() == 2 && fake_nice::boxes[1].kind == "alert" &&
                            fake_nice::boxes[1].text.find("Erreur dans l'écriture") == 0;
      _exit(reported && list_dir(out).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "not killed by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failure was reported and cleaned up";
  }
}

// The toolkit ends the program itself when its display goes (an X I/O
// error): that exit, in the middle of the copy, removes the run's files
// as a stop signal does.
int copy_calls = 0;
ssize_t exiting_copy(int fd_in, int64_t at, int fd_out, size_t len)
{
  if (++copy_calls == 5) exit(1);
  return pipe_copy(fd_in, at, fd_out, len);
}

TEST(ExitDuringAnOperation, LeavesNothingOfTheRun)
{
  for (bool join : {false, true}) {
    SCOPED_TRACE(join ? "join" : "split");
    TempDir dir;
    const std::string source = dir / "film.avi";
    write_file(source, pattern_bytes(300000));
    if (join) {
      ASSERT_EQ(shell("cd '" + dir.path + "' && split -b 30000 -a 3 -d --numeric-suffixes=1 "
                      "film.avi film.avi.m && rm film.avi"),
                0);
    }
    const std::string out = dir / "out";
    make_dir(out);
    const pid_t pid = fork();
    if (pid == 0) {
      start_program();
      hooks.kernel_share = hooks.kernel_copy = nullptr;
      hooks.kernel_pipe = exiting_copy;
      if (join) {
        choose(source + ".m001", out, true);
      } else {
        use_typed_size("30000", OCTET);
        choose(source, out, false);
      }
      fake_nice::answers = {1};
      press();
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "ended by the exit, status " << status;
    EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << "no piece, no temporary file";
  }
}
