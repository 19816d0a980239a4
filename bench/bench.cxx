// Times the real split and join, with the progress window shown and every
// question answered yes, against GNU split and cat on the same file, and
// prints wall and CPU seconds, the ratios to coreutils, the progress
// redraws and the peak memory of each.
//
//   morcelix_bench [size in MiB, 1024 by default] [work folder] [runs, 3]
//
// Each operation runs in a child process of its own, so that its peak
// memory is its own: ours starts the program's windows, runs one press of
// the action button and reports; coreutils' are measured by wait4. Each
// operation is timed several times, and the best time kept. Results are
// checked byte for byte outside the timings.
#include "interface.h"
#include "morcel/morcel.h"
#include "morcel/progress.h"
#include "yes_dialogs.h"

#include <FL/Fl.H>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Measure {
  double wall = 0, cpu = 0;
  long redraws = -1;
  long rss_before_kib = 0, rss_peak_kib = 0;
  int ok = 0;
};

double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

double cpu_of(const rusage &r)
{
  return (double)r.ru_utime.tv_sec + (double)r.ru_utime.tv_usec / 1e6 +
         (double)r.ru_stime.tv_sec + (double)r.ru_stime.tv_usec / 1e6;
}

int run(const std::string &command) { return system(command.c_str()); }

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// One press of the action button in a fresh program: run in the child
// process started by ours(), which reads the result from fd.
[[noreturn]] void child(const std::string &fichier, const std::string &chemin, int preset, int fd)
{
  char name[] = "morcelix";
  char *argv[] = {name, nullptr};
  start_up(1, argv);
  main_window->show();
  // A user presses the button in a window that is drawn: let the server's
  // expose come and the first drawing (its fonts loaded) happen before the
  // timing, not inside it.
  for (int i = 0; i < 20; i++) Fl::wait(0.01);
  I->check_rassembler->value(preset < 0);
  I->input_fichier->value(fichier.c_str());
  I->input_chemin->value(chemin.c_str());
  if (preset >= 0) {
    I->radio_predefinie->value(1);
    I->choice_predefinie->value(preset);
  }
  Measure m;
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const long redraws = progress_redraws;
  const double start = now();
  I->btn_split->do_callback();
  m.wall = now() - start;
  getrusage(RUSAGE_SELF, &after);
  m.cpu = cpu_of(after) - cpu_of(before);
  m.redraws = progress_redraws - redraws;
  m.rss_before_kib = before.ru_maxrss;
  m.rss_peak_kib = after.ru_maxrss;
  const char *success =
      preset >= 0 ? "message: La division" : "message: L'opération de rassemblement";
  for (const std::string &box : bench_boxes) {
    if (box.rfind(success, 0) == 0) m.ok = 1;
    if (box.rfind("alert", 0) == 0) fprintf(stderr, "%s\n", box.c_str());
  }
  if (write(fd, &m, sizeof m) != (ssize_t)sizeof m) _exit(1);
  _exit(0);  // no exit handler: nothing to remember from a benchmark
}

// Runs child() in a new process of this program, started afresh.
Measure ours(const std::string &fichier, const std::string &chemin, int preset)
{
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    const std::string fd = std::to_string(pipe_fd[1]), row = std::to_string(preset);
    execl("/proc/self/exe", "morcelix_bench", "--child", fichier.c_str(), chemin.c_str(),
          row.c_str(), fd.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(pipe_fd[1]);
  Measure m;
  if (read(pipe_fd[0], &m, sizeof m) != (ssize_t)sizeof m) m = {};
  close(pipe_fd[0]);
  int status;
  waitpid(pid, &status, 0);
  return m;
}

// A coreutils tool, its output to out_file when given.
Measure tool(const std::vector<std::string> &args, const std::string &out_file = "")
{
  const double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!out_file.empty()) {
      int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      close(fd);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status;
  rusage r;
  wait4(pid, &status, 0, &r);
  Measure m;
  m.wall = now() - start;
  m.cpu = cpu_of(r);
  m.rss_peak_kib = r.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// Pseudo-random bytes, so no file system can shortcut them.
bool generate(const std::string &path, int64_t size)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (int64_t left = size; left > 0;) {
    for (uint64_t &w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    size_t n = (size_t)std::min<int64_t>(left, (int64_t)(block.size() * 8));
    if (fwrite(block.data(), 1, n, f) != n) {
      fclose(f);
      return false;
    }
    left -= (int64_t)n;
  }
  return fclose(f) == 0;
}

std::vector<std::string> pieces(const std::string &folder, const std::string &name)
{
  std::vector<std::string> list;
  char ext[16];
  for (int k = 1; k <= 999; k++) {
    snprintf(ext, sizeof ext, ".m%03d", k);
    std::string p = folder + "/" + name + ext;
    if (access(p.c_str(), F_OK) != 0) break;
    list.push_back(p);
  }
  return list;
}

bool same_pieces(const std::string &a, const std::string &b, const std::string &name)
{
  std::vector<std::string> pa = pieces(a, name), pb = pieces(b, name);
  if (pa.size() != pb.size() || pa.empty()) return false;
  for (size_t i = 0; i < pa.size(); i++)
    if (run("cmp -s " + quoted(pa[i]) + " " + quoted(pb[i])) != 0) return false;
  return true;
}

void settle()
{
  // Dirty pages of the last step are written out before the next one is
  // timed, so no step pays for another's.
  sync();
}

double mib(long kib) { return (double)kib / 1024; }

void row(const char *op, const char *who, const Measure &m, const Measure *ref)
{
  printf("%-26s %-10s %7.2f %7.2f", op, who, m.wall, m.cpu);
  if (ref && ref->cpu > 0 && ref->wall > 0)
    printf(" %8.2f %8.2f", m.cpu / ref->cpu, m.wall / ref->wall);
  else
    printf(" %8s %8s", "", "");
  if (m.redraws >= 0)
    printf(" %8ld %8.1f (%.1f before)", m.redraws, mib(m.rss_peak_kib), mib(m.rss_before_kib));
  else
    printf(" %8s %8.1f", "", mib(m.rss_peak_kib));
  printf("%s\n", m.ok ? "" : "  FAILED");
}

// The best of several runs: this machine may be busy with other work, and
// the least time is the one that is the operation's own.
void keep_best(Measure &best, const Measure &m, bool first)
{
  if (first) {
    best = m;
    return;
  }
  best.wall = std::min(best.wall, m.wall);
  best.cpu = std::min(best.cpu, m.cpu);
  best.rss_peak_kib = std::max(best.rss_peak_kib, m.rss_peak_kib);
  best.rss_before_kib = std::max(best.rss_before_kib, m.rss_before_kib);
  best.redraws = m.redraws;
  best.ok = best.ok && m.ok;
}

void empty_folder(const std::string &folder)
{
  run("rm -rf " + quoted(folder));
  mkdir(folder.c_str(), 0755);
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc == 6 && strcmp(argv[1], "--child") == 0)
    child(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
  const int64_t size_mib = argc > 1 ? atoll(argv[1]) : 1024;
  const int runs = argc > 3 ? atoi(argv[3]) : 3;
  if (size_mib <= 0 || runs <= 0) {
    fprintf(stderr, "usage: %s [size in MiB (1024)] [work folder] [runs (3)]\n", argv[0]);
    return 2;
  }
  // A folder of its own inside the one given (or $TMPDIR, or /tmp), removed
  // whole at the end: nothing of the user's is ever touched.
  const char *tmp = getenv("TMPDIR");
  const std::string parent = argc > 2 && *argv[2] ? argv[2] : tmp && *tmp ? tmp : "/tmp";
  std::string work = parent + "/morcelix-bench-XXXXXX";
  if (!mkdtemp(&work[0])) {
    perror(parent.c_str());
    return 1;
  }
  // The program remembers its paths in HOME: keep the user's untouched.
  const std::string home = work + "/home";
  mkdir(home.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);

  const std::string name = "bench.bin";
  const std::string src = work + "/src", source = src + "/" + name;
  const std::string ours_dir = work + "/ours", gnu_dir = work + "/gnu", joined = work + "/joined";
  mkdir(src.c_str(), 0755);
  const int64_t size = size_mib << 20;
  printf("Generating %" PRId64 " MiB in %s; best of %d runs each ...\n", size_mib, work.c_str(),
         runs);
  fflush(stdout);
  if (!generate(source, size)) {
    perror(source.c_str());
    return 1;
  }
  settle();

  printf("\n%-26s %-10s %7s %7s %8s %8s %8s %8s\n", "operation", "tool", "wall s", "CPU s",
         "CPU x", "wall x", "redraws", "peak MiB");
  bool all_ok = true;
  struct Split {
    const char *label;
    int preset;
    int64_t bytes;
  } splits[] = {{"64 MiB", 5, 67108864}, {"1.38 MO", 0, 1447034}};
  for (const Split &s : splits) {
    const int64_t n = (size + s.bytes - 1) / s.bytes;
    if (n < 2 || n > 999) {
      printf("split %-20s skipped: %" PRId64 " pieces (2 to 999 only)\n", s.label, n);
      continue;
    }

    // Each run starts from empty folders, in turn ours first and GNU's
    // first, so that neither always finds the other's pages in memory.
    Measure mine, gnu;
    for (int r = 0; r < runs; r++) {
      empty_folder(ours_dir);
      empty_folder(gnu_dir);
      settle();
      for (int turn = 0; turn < 2; turn++) {
        if ((turn == 0) == (r % 2 == 0)) {
          keep_best(gnu, tool({"split", "-b", std::to_string(s.bytes), "-a", "3", "-d",
                               "--numeric-suffixes=1", source, gnu_dir + "/" + name + ".m"}),
                    r == 0);
        } else {
          keep_best(mine, ours(source, ours_dir, s.preset), r == 0);
        }
        settle();
      }
    }
    const std::string op_split = std::string("split ") + s.label;
    row(op_split.c_str(), "morcelix", mine, &gnu);
    row("", "GNU split", gnu, nullptr);
    const bool same = same_pieces(ours_dir, gnu_dir, name);
    printf("%-26s %" PRId64 " pieces, identical to GNU split's: %s\n", "", n, same ? "yes" : "NO");
    all_ok = all_ok && mine.ok && gnu.ok && same;

    std::vector<std::string> cat = {"cat"};
    for (const std::string &p : pieces(gnu_dir, name)) cat.push_back(p);
    Measure mine_join, gnu_cat;
    for (int r = 0; r < runs; r++) {
      empty_folder(joined);
      settle();
      for (int turn = 0; turn < 2; turn++) {
        if ((turn == 0) == (r % 2 == 0))
          keep_best(gnu_cat, tool(cat, joined + "/" + name + ".cat"), r == 0);
        else
          keep_best(mine_join, ours(ours_dir + "/" + name + ".m001", joined, -1), r == 0);
        settle();
      }
    }
    const std::string op_join = std::string("join ") + s.label + " pieces";
    row(op_join.c_str(), "morcelix", mine_join, &gnu_cat);
    row("", "GNU cat", gnu_cat, nullptr);
    const bool rebuilt =
        run("cmp -s " + quoted(source) + " " + quoted(joined + "/" + name)) == 0 &&
        run("cmp -s " + quoted(source) + " " + quoted(joined + "/" + name + ".cat")) == 0;
    printf("%-26s rebuilt file identical to the source: %s\n", "", rebuilt ? "yes" : "NO");
    all_ok = all_ok && mine_join.ok && gnu_cat.ok && rebuilt;

    run("rm -rf " + quoted(ours_dir) + " " + quoted(gnu_dir) + " " + quoted(joined));
  }
  printf("\nBest of %d runs. CPU x and wall x: morcelix's time over coreutils' (1.00 is as\n"
         "fast). Peak MiB: the process's peak resident memory; for morcelix, its peak before\n"
         "the operation (the windows and the toolkit) in brackets.\n",
         runs);
  run("rm -rf " + quoted(work));
  return all_ok ? 0 : 1;
}
