// Times the real split and join, progress window shown and every question
// answered yes, against GNU split and cat on the same file, on each file
// system given, and prints medians of paired runs with their range.
//
//   morcelix_bench [--size MiB] [--rounds N] [--sha-rounds N] [--strace]
//                  NAME=FOLDER | NAME=SOURCE_FOLDER,PIECES_FOLDER ...
//
// A case NAME=FOLDER does everything on the file system of FOLDER; a case
// NAME=SOURCE,PIECES splits a file on one file system into pieces on
// another, and joins them back onto the first.
//
// For each case, each split (the 64 MO and 1.38 MO presets) and each join
// of the pieces is run in rounds. A round runs each of these once, in an
// order turned by one at every round so that none always comes first:
// - ours: the whole operation, checksums and flushes included;
// - ours without sums: hooks.checksums off (no .sha256, no check);
// - ours bare: no sums and no flushes (the flush hook does nothing), the
//   same work as the tool;
// - ours through the streams (cross-file-system cases only): bare, with
//   the kernel's ways off, as on a file system that refuses them;
// - the tool (split or cat), then sync(1) of what it wrote (fsync in the
//   sync process, as ours does in its own), then, in the first rounds (two
//   by default), sha256sum of the pieces (split) or sha256sum -c of the set
//   (join).
// Ratios are taken within a round (ours over the tool of the same round),
// and their median and range over the rounds printed. Ours is timed both
// as the operation (the button press, from the child's own rusage) and as
// the whole process (from wait4, less the fixed pause before the press).
// Outputs are checked after the first run of each kind, outside the times.
#include "interface.h"
#include "morcel/app/startup.h"
#include "morcel/engine/checksum.h"
#include "morcel/engine/copy.h"
#include "morcel/engine/files.h"
#include "morcel/engine/hooks.h"
#include "morcel/ui/progress.h"
#include "morcel/ui/windows.h"
#include "yes_dialogs.h"

#include <FL/Fl.H>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const NAME = "bench.bin";

double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

double seconds(const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int run(const std::string &command) { return system(command.c_str()); }

std::string quoted(const std::string &s)
{
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string load()
{
  FILE *f = fopen("/proc/loadavg", "r");
  char text[128] = "";
  if (f) {
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
  }
  std::string s = text;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string fs_type(const std::string &folder)
{
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return "?";
  switch ((unsigned long)fs.f_type) {
  case EXT4_SUPER_MAGIC: return "ext4";
  case TMPFS_MAGIC: return "tmpfs";
  case XFS_SUPER_MAGIC: return "xfs";
  case BTRFS_SUPER_MAGIC: return "btrfs";
  default: {
    char hex[32];
    snprintf(hex, sizeof hex, "0x%lx", (unsigned long)fs.f_type);
    return hex;
  }
  }
}

// ---------------------------------------------------------------- runs

enum Who { OURS, NO_SUMS, BARE, STREAMS, TOOL, WHO_COUNT };
const char *const who_label[] = {"ours", "ours without sums", "ours bare", "ours bare, streams",
                                 "tool"};

// What the child tells the bench about its one press of the button.
struct ChildReport {
  double wall, cpu, idle;
  long redraws, rss_before_kib, rss_peak_kib;
  int64_t sync_ns, sync_cpu_ns;
  int ok;
  char message[400];  // the box that ended the operation
};

// One timed run.
struct Run {
  double wall = 0, cpu = 0;            // ours: the operation; the tool: its process
  double proc_wall = 0, proc_cpu = 0;  // the whole process
  double sync_wall = 0, sync_cpu = 0;  // ours: inside fsync; the tool: sync(1) after it
  double sha_wall = -1, sha_cpu = -1;  // the tool: sha256sum after it, when run
  long redraws = -1;
  double rss_before = 0, rss_peak = 0;  // MiB
  std::string message;
  bool ok = false;
};

int no_sync(int) { return 0; }

// The process group of the command running now: a stop signal ends it with
// the benchmark, strace's child and the tool's included.
volatile pid_t running_group = 0;

void on_stop(int)
{
  if (running_group > 0) kill(-running_group, SIGKILL);
  _exit(143);
}

// In a child just forked: a process group of its own.
void own_group() { setpgid(0, 0); }

// One press of the action button in a fresh program, run in the child
// process that ours() starts; the report goes to fd.
[[noreturn]] void child(const std::string &fichier, const std::string &chemin, int preset,
                        Who who, bool idle_only, int fd)
{
  char name[] = "morcelix";
  char *argv[] = {name, nullptr};
  start_up(1, argv);
  main_window->show();
  // A user presses the button in a window that is drawn: the server's
  // expose and the first drawing (its fonts loaded) come before the press.
  const double idle_start = now();
  for (int i = 0; i < 20; i++) Fl::wait(0.01);
  ChildReport m{};
  m.idle = now() - idle_start;
  hooks.checksums = who == OURS;
  if (who == BARE || who == STREAMS) hooks.sync_descriptor = no_sync;
  if (who == STREAMS) hooks.kernel_share = hooks.kernel_pipe = hooks.kernel_copy = nullptr;
  I->check_rassembler->value(preset < 0);
  I->input_fichier->value(fichier.c_str());
  I->input_chemin->value(chemin.c_str());
  if (preset >= 0) {
    I->radio_predefinie->value(1);
    I->choice_predefinie->value(preset);
  }
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const long redraws = progress_redraws;
  sync_nanoseconds = sync_cpu_nanoseconds = 0;
  const double start = now();
  if (!idle_only) I->btn_split->do_callback();
  m.wall = now() - start;
  getrusage(RUSAGE_SELF, &after);
  m.cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
          seconds(before.ru_stime);
  m.redraws = progress_redraws - redraws;
  m.rss_before_kib = before.ru_maxrss;
  m.rss_peak_kib = after.ru_maxrss;
  m.sync_ns = sync_nanoseconds;
  m.sync_cpu_ns = sync_cpu_nanoseconds;
  const char *success =
      preset >= 0 ? "message: La division" : "message: L'opération de rassemblement";
  for (const std::string &box : bench_boxes) {
    if (box.rfind(success, 0) == 0) {
      m.ok = 1;
      snprintf(m.message, sizeof m.message, "%s", box.c_str());
    }
    if (box.rfind("alert", 0) == 0) fprintf(stderr, "%s\n", box.c_str());
  }
  if (idle_only) m.ok = 1;
  if (write(fd, &m, sizeof m) != (ssize_t)sizeof m) _exit(1);
  _exit(0);  // no exit handler: nothing to remember from a benchmark
}

std::string self_path;

// Runs child() in a new process of this program, under strace -c -f
// writing to strace_out when given.
Run ours(const std::string &fichier, const std::string &chemin, int preset, Who who,
         const std::string &strace_out = "", bool idle_only = false)
{
  Run m;
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return m;
  const double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    own_group();
    close(pipe_fd[0]);
    const std::string fd = std::to_string(pipe_fd[1]), row = std::to_string(preset),
                      kind = std::to_string((int)who), idle = idle_only ? "1" : "0";
    std::vector<const char *> args;
    if (!strace_out.empty())
      for (const char *a : {"strace", "-c", "-f", "-o", strace_out.c_str(), "--"})
        args.push_back(a);
    for (const char *a : {self_path.c_str(), "--child", fichier.c_str(), chemin.c_str(),
                          row.c_str(), kind.c_str(), idle.c_str(), fd.c_str()})
      args.push_back(a);
    args.push_back(nullptr);
    execvp(args[0], const_cast<char *const *>(args.data()));
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);  // whichever of the two runs first
    running_group = pid;
  }
  close(pipe_fd[1]);
  ChildReport r{};
  const bool got = read(pipe_fd[0], &r, sizeof r) == (ssize_t)sizeof r;
  close(pipe_fd[0]);
  int status;
  rusage ru;
  wait4(pid, &status, 0, &ru);
  running_group = 0;
  if (!got) return m;
  m.wall = r.wall;
  m.cpu = r.cpu;
  m.proc_wall = now() - start - r.idle;
  m.proc_cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  m.sync_wall = (double)r.sync_ns / 1e9;
  m.sync_cpu = (double)r.sync_cpu_ns / 1e9;
  m.redraws = r.redraws;
  m.rss_before = (double)r.rss_before_kib / 1024;
  m.rss_peak = (double)r.rss_peak_kib / 1024;
  m.message = r.message;
  m.ok = r.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

std::string spawn_path;  // morcelix_spawn, beside the benchmark

// A command, its output to out_file when given, run in cwd when given. Its
// CPU and peak memory are its own process's, which morcelix_spawn forks
// from itself: a child of the benchmark keeps the benchmark's high-water
// mark in ru_maxrss across its exec.
Run tool(const std::vector<std::string> &args, const std::string &out_file = "",
         const std::string &cwd = "")
{
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Run{};
  const double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    own_group();
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (!out_file.empty()) {
      int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
      close(fd);
    }
    // The report's end past the standard three, open across the exec.
    const int fd = dup(report[1]);
    if (fd < 0) _exit(127);
    const std::string fd_text = std::to_string(fd);
    std::vector<char *> argv = {const_cast<char *>(spawn_path.c_str()),
                                const_cast<char *>(fd_text.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    running_group = pid;
  }
  close(report[1]);
  rusage own{};
  const bool reported = read(report[0], &own, sizeof own) == (ssize_t)sizeof own;
  close(report[0]);
  int status;
  rusage r;
  wait4(pid, &status, 0, &r);
  running_group = 0;
  Run m;
  m.wall = m.proc_wall = now() - start;
  m.cpu = m.proc_cpu = seconds(own.ru_utime) + seconds(own.ru_stime);
  m.rss_peak = (double)own.ru_maxrss / 1024;
  m.ok = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// ------------------------------------------------------- files and hashes

// How a case's source is written: the layout of its extents and pages
// follows the writer's write sizes, and the operations' times follow them.
enum Writer { HEAD_C, DD_4M };
const char *const writer_label[] = {"head -c", "dd bs=4M"};

// Pseudo-random bytes, so no file system can shortcut them, written to
// path by head -c or by dd in blocks of 4 MiB.
bool generate(const std::string &path, int64_t size, Writer writer = HEAD_C)
{
  const std::string command =
      writer == DD_4M ? "dd bs=4M iflag=fullblock status=none of=" + quoted(path)
                      : "head -c " + std::to_string(size) + " > " + quoted(path);
  FILE *f = popen(command.c_str(), "w");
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
      pclose(f);
      return false;
    }
    left -= (int64_t)n;
  }
  struct stat st;
  return pclose(f) == 0 && stat(path.c_str(), &st) == 0 && st.st_size == size;
}

// SHA-256 of len bytes of fd from at (to the end when len < 0); "" when
// the file cannot be read.
std::string sha256_range(int fd, int64_t at, int64_t len)
{
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  std::vector<unsigned char> block(1 << 20);
  while (len != 0) {
    const size_t want = len < 0 || len > (int64_t)block.size() ? block.size() : (size_t)len;
    const ssize_t got = pread(fd, block.data(), want, (off_t)at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "";
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), (size_t)got);
    at += got;
    if (len > 0) len -= got;
  }
  if (len > 0) return "";  // shorter than asked
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; i++) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// Runs job(0) to job(n - 1) on a few threads.
void in_parallel(size_t n, const std::function<void(size_t)> &job)
{
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const size_t count = std::min<size_t>(n, 8);
  for (size_t t = 0; t < count; t++)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < n;) job(i);
    });
  for (std::thread &t : threads) t.join();
}

// The hashes of a file's ranges of chunk bytes, in order.
std::vector<std::string> range_hashes(const std::string &path, int64_t size, int64_t chunk)
{
  const size_t n = (size_t)((size + chunk - 1) / chunk);
  std::vector<std::string> hashes(n);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  in_parallel(n, [&](size_t i) {
    const int64_t at = (int64_t)i * chunk;
    hashes[i] = sha256_range(fd, at, std::min(chunk, size - at));
  });
  close(fd);
  return hashes;
}

std::string piece_path(const std::string &folder, int k)
{
  char ext[16];
  snprintf(ext, sizeof ext, ".m%03d", k);
  return folder + "/" + NAME + ext;
}

std::vector<std::string> pieces(const std::string &folder)
{
  std::vector<std::string> list;
  for (int k = 1; k <= 999; k++) {
    const std::string p = piece_path(folder, k);
    if (access(p.c_str(), F_OK) != 0) break;
    list.push_back(p);
  }
  return list;
}

// The pieces in folder are the source's ranges, one for one; a note of the
// first difference, or "".
std::string check_pieces(const std::string &folder, const std::vector<std::string> &expected)
{
  const std::vector<std::string> found = pieces(folder);
  if (found.size() != expected.size())
    return std::to_string(found.size()) + " pieces, not " + std::to_string(expected.size());
  std::vector<std::string> hashes(found.size());
  in_parallel(found.size(), [&](size_t i) {
    const int fd = open(found[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    hashes[i] = sha256_range(fd, 0, -1);
    close(fd);
  });
  for (size_t i = 0; i < found.size(); i++)
    if (hashes[i] != expected[i]) return found[i] + " differs from the source";
  return "";
}

// The checksum file holds sha256sum's line for every piece, or is absent
// when want is false; a note of what is wrong, or "".
std::string check_sums(const std::string &folder, const std::vector<std::string> &expected,
                       bool want)
{
  const std::string path = folder + "/" + NAME + ".sha256";
  FILE *f = fopen(path.c_str(), "rb");
  if (!want) {
    if (f) fclose(f);
    return f ? "a checksum file was written without checksums" : "";
  }
  if (!f) return "no checksum file";
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  std::string lines;
  char ext[16];
  for (size_t k = 1; k <= expected.size(); k++) {
    snprintf(ext, sizeof ext, ".m%03zu", k);
    lines += checksum_line(expected[k - 1], std::string(NAME) + ext);
  }
  return text == lines ? "" : "the checksum file is not sha256sum's";
}

// "N extents, M shared" from filefrag -v, or why not.
std::string sharing(const std::string &path)
{
  const std::string command = "filefrag -v " + quoted(path) + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "filefrag did not run";
  int extents = 0, shared = 0;
  char line[512];
  std::string error;
  while (fgets(line, sizeof line, p)) {
    int index;
    char colon;
    if (sscanf(line, " %d%c", &index, &colon) == 2 && colon == ':') {
      extents++;
      if (strstr(line, "shared")) shared++;
    } else if (strstr(line, "FIEMAP") || strstr(line, "not supported")) {
      error = "no extent map here";
    }
  }
  pclose(p);
  if (!error.empty() && extents == 0) return error;
  return std::to_string(extents) + (extents == 1 ? " extent, " : " extents, ") +
         std::to_string(shared) + " shared";
}

// strace -c's table as calls by name.
std::map<std::string, long> strace_counts(const std::string &path)
{
  std::map<std::string, long> calls;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return calls;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    std::vector<std::string> words;
    for (char *w = strtok(line, " \t\n"); w; w = strtok(nullptr, " \t\n")) words.push_back(w);
    if (words.size() < 5 || words.back() == "total" || words.back() == "syscall") continue;
    if (words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[words.back()] = atol(words[3].c_str());
  }
  fclose(f);
  return calls;
}

// "total N: name n, ..." for the most frequent calls, less those of base.
std::string strace_summary(std::map<std::string, long> calls,
                           const std::map<std::string, long> &base = {})
{
  long total = 0;
  std::vector<std::pair<long, std::string>> order;
  for (auto &c : calls) {
    auto b = base.find(c.first);
    if (b != base.end()) c.second = std::max(0L, c.second - b->second);
    total += c.second;
    if (c.second > 0) order.push_back({c.second, c.first});
  }
  if (calls.empty()) return "-";
  std::sort(order.rbegin(), order.rend());
  std::string s = std::to_string(total) + ":";
  for (size_t i = 0; i < order.size() && i < 5; i++)
    s += (i ? ", " : " ") + order[i].second + " " + std::to_string(order[i].first);
  return s;
}

void empty_folder(const std::string &folder)
{
  run("rm -rf " + quoted(folder));
  mkdir(folder.c_str(), 0755);
}

// Dirty pages of the last step are written out before the next one is
// timed, so that no step pays for another's.
void settle() { sync(); }

// ---------------------------------------------------------------- figures

struct Range {
  double median = 0, low = 0, high = 0;
  bool valid = false;
};

Range range_of(std::vector<double> v)
{
  Range r;
  if (v.empty()) return r;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  r.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  r.low = v.front();
  r.high = v.back();
  r.valid = true;
  return r;
}

std::string fmt(double v, int digits = 2)
{
  char s[32];
  snprintf(s, sizeof s, "%.*f", digits, v);
  return s;
}

std::string fmt(const Range &r, bool with_range = true, int digits = 2)
{
  if (!r.valid) return "-";
  std::string s = fmt(r.median, digits);
  if (with_range) s += " (" + fmt(r.low, digits) + "–" + fmt(r.high, digits) + ")";
  return s;
}

// The reference a ratio divides by.
enum Reference { TOOL_ALONE, TOOL_SYNC, TOOL_SYNC_SHA };

struct Row {
  std::string fs;     // "ext4", or "tmpfs → ext4" across file systems, "ext4 (dd bs=4M)"
                      // for a source written in blocks of 4 MiB
  std::string dst;    // the file system the operation writes to
  bool cross = false;
  bool split = false;
  std::string op;     // "split 64 MO"
  std::string tool;   // "split" or "cat"
  int pieces = 0;
  std::vector<Run> runs[WHO_COUNT];  // by round, each kind
  bool has[WHO_COUNT] = {};
  std::string strace_ours, strace_streams, strace_tool, shared;
  double quarter_peak = -1;  // ours' peak at a quarter of the size
  bool ok = true;
  std::string failure;
};

double ref_value(const Row &row, size_t r, Reference ref, bool wall, bool proc)
{
  const Run &t = row.runs[TOOL][r];
  double v = wall ? (proc ? t.proc_wall : t.wall) : (proc ? t.proc_cpu : t.cpu);
  if (ref == TOOL_ALONE) return v;
  v += wall ? t.sync_wall : t.sync_cpu;
  if (ref == TOOL_SYNC) return v;
  // sha256sum runs in the first rounds only: later rounds use its median.
  double sha = wall ? t.sha_wall : t.sha_cpu;
  if (sha < 0) {
    std::vector<double> all;
    for (const Run &u : row.runs[TOOL])
      if ((wall ? u.sha_wall : u.sha_cpu) >= 0) all.push_back(wall ? u.sha_wall : u.sha_cpu);
    sha = range_of(all).median;
  }
  return v + sha;
}

// Ours of one kind over a reference, round by round.
Range ratio(const Row &row, Who who, Reference ref, bool wall, bool proc = false)
{
  std::vector<double> v;
  if (!row.has[who]) return {};
  for (size_t r = 0; r < row.runs[who].size() && r < row.runs[TOOL].size(); r++) {
    const Run &m = row.runs[who][r];
    const double d = ref_value(row, r, ref, wall, proc);
    if (d > 0) v.push_back((wall ? (proc ? m.proc_wall : m.wall) : (proc ? m.proc_cpu : m.cpu)) / d);
  }
  return range_of(v);
}

// Ours over ours without sums, round by round.
Range sums_ratio(const Row &row, bool wall)
{
  std::vector<double> v;
  for (size_t r = 0; r < row.runs[OURS].size() && r < row.runs[NO_SUMS].size(); r++) {
    const double d = wall ? row.runs[NO_SUMS][r].wall : row.runs[NO_SUMS][r].cpu;
    if (d > 0) v.push_back((wall ? row.runs[OURS][r].wall : row.runs[OURS][r].cpu) / d);
  }
  return range_of(v);
}

Range field(const Row &row, Who who, const std::function<double(const Run &)> &f)
{
  std::vector<double> v;
  for (const Run &m : row.runs[who]) {
    const double x = f(m);
    if (x >= 0) v.push_back(x);
  }
  return range_of(v);
}

Range cost(const Row &row, Who who, Reference ref, bool wall)
{
  if (who != TOOL) return field(row, who, [&](const Run &m) { return wall ? m.wall : m.cpu; });
  std::vector<double> v;
  for (size_t r = 0; r < row.runs[TOOL].size(); r++) v.push_back(ref_value(row, r, ref, wall, false));
  return range_of(v);
}

void print_row(const Row &row)
{
  printf("\n== %s: %s (%d pieces)%s\n", row.fs.c_str(), row.op.c_str(), row.pieces,
         row.ok ? "" : "  FAILED");
  if (!row.failure.empty()) printf("   %s\n", row.failure.c_str());
  printf("   %-34s %-22s %-22s %-17s %-17s\n", "median (range) over rounds", "CPU s",
         "wall s", "process CPU s", "process wall s");
  for (int w = OURS; w <= STREAMS; w++) {
    if (!row.has[w]) continue;
    auto f = [&](double Run::*p) { return field(row, (Who)w, [p](const Run &m) { return m.*p; }); };
    printf("   %-34s %-22s %-22s %-17s %-17s\n", who_label[w], fmt(f(&Run::cpu)).c_str(),
           fmt(f(&Run::wall)).c_str(), fmt(f(&Run::proc_cpu), false).c_str(),
           fmt(f(&Run::proc_wall), false).c_str());
  }
  const std::string t = "GNU " + row.tool;
  printf("   %-34s %-22s %-22s\n", t.c_str(), fmt(cost(row, TOOL, TOOL_ALONE, false)).c_str(),
         fmt(cost(row, TOOL, TOOL_ALONE, true)).c_str());
  printf("   %-34s %-22s %-22s\n", (t + " + sync").c_str(),
         fmt(cost(row, TOOL, TOOL_SYNC, false)).c_str(), fmt(cost(row, TOOL, TOOL_SYNC, true)).c_str());
  printf("   %-34s %-22s %-22s\n", (t + " + sync + sha256sum").c_str(),
         fmt(cost(row, TOOL, TOOL_SYNC_SHA, false)).c_str(),
         fmt(cost(row, TOOL, TOOL_SYNC_SHA, true)).c_str());
  printf("   ratios, median (range) of the rounds  CPU                    wall\n");
  auto line = [&](const std::string &what, Who who, Reference ref, bool proc = false) {
    if (!row.has[who]) return;
    printf("   %-37s %-22s %-22s\n", what.c_str(), fmt(ratio(row, who, ref, false, proc)).c_str(),
           fmt(ratio(row, who, ref, true, proc)).c_str());
  };
  line("bare / " + row.tool, BARE, TOOL_ALONE);
  line("bare / " + row.tool + ", whole processes", BARE, TOOL_ALONE, true);
  line("streams / " + row.tool, STREAMS, TOOL_ALONE);
  line("without sums / (" + row.tool + " + sync)", NO_SUMS, TOOL_SYNC);
  line("ours / (" + row.tool + " + sync + sha256sum)", OURS, TOOL_SYNC_SHA);
  line("ours / (" + row.tool + " + sync + sha256sum), processes", OURS, TOOL_SYNC_SHA, true);
  printf("   %-37s %-22s %-22s\n", "ours / ours without sums", fmt(sums_ratio(row, false)).c_str(),
         fmt(sums_ratio(row, true)).c_str());
  printf("   ours' flushes (summed over the threads): %s s wall, %s s CPU; checksum cost: %s s "
         "CPU\n",
         fmt(field(row, OURS, [](const Run &m) { return m.sync_wall; })).c_str(),
         fmt(field(row, OURS, [](const Run &m) { return m.sync_cpu; })).c_str(),
         fmt(range_of([&] {
               std::vector<double> v;
               for (size_t r = 0; r < row.runs[OURS].size() && r < row.runs[NO_SUMS].size(); r++)
                 v.push_back(row.runs[OURS][r].cpu - row.runs[NO_SUMS][r].cpu);
               return v;
             }()))
             .c_str());
  Range redraws = field(row, OURS, [](const Run &m) { return (double)m.redraws; });
  Range peak = field(row, OURS, [](const Run &m) { return m.rss_peak; });
  Range before = field(row, OURS, [](const Run &m) { return m.rss_before; });
  printf("   redraws %s; peak %s MiB (%s before the press)", fmt(redraws, true, 0).c_str(),
         fmt(peak, false, 1).c_str(), fmt(before, false, 1).c_str());
  if (row.quarter_peak >= 0) printf(", %.1f MiB at a quarter of the size", row.quarter_peak);
  printf("; %s %s MiB\n", row.tool.c_str(),
         fmt(field(row, TOOL, [](const Run &m) { return m.rss_peak; }), false, 1).c_str());
  if (!row.strace_ours.empty()) {
    printf("   syscalls of ours, start-up less: %s\n", row.strace_ours.c_str());
    if (!row.strace_streams.empty())
      printf("   syscalls of ours through the streams: %s\n", row.strace_streams.c_str());
    printf("   syscalls of %s: %s\n", row.tool.c_str(), row.strace_tool.c_str());
  }
  if (!row.shared.empty()) printf("   filefrag -v: %s\n", row.shared.c_str());
  fflush(stdout);
}

// ------------------------------------------------------------------ cases

struct Case {
  std::string name, source_folder, pieces_folder;
  Writer writer = HEAD_C;  // DD_4M for a case whose name ends in "-dd"
};

struct Options {
  int64_t size = INT64_C(1024) << 20;
  int rounds = 5, sha_rounds = 2;
  bool strace = false;
  std::string only;  // the one split preset to run ("64 MO"), all when empty
};

std::map<std::string, long> startup_calls;

struct Split {
  const char *label;
  int preset;
  int64_t bytes;
};
const Split splits[] = {{"64 MO", 5, 67108864}, {"1.38 MO", 0, 1447034}};

// The kinds a row runs, in round r's order.
std::vector<Who> round_order(bool cross, int r)
{
  std::vector<Who> kinds = {OURS, TOOL, NO_SUMS, BARE};
  if (cross) kinds.push_back(STREAMS);
  std::rotate(kinds.begin(), kinds.begin() + (r % kinds.size()), kinds.end());
  return kinds;
}

std::vector<Row> run_case(const Case &c, const Options &o, bool first_case)
{
  std::vector<Row> rows;
  const bool cross = c.source_folder != c.pieces_folder;
  std::string src = c.source_folder + "/morcelix-bench-XXXXXX";
  if (!mkdtemp(&src[0])) {
    perror(c.source_folder.c_str());
    return rows;
  }
  std::string dst = src;
  if (cross) {
    dst = c.pieces_folder + "/morcelix-bench-XXXXXX";
    if (!mkdtemp(&dst[0])) {
      perror(c.pieces_folder.c_str());
      run("rm -rf " + quoted(src));
      return rows;
    }
  }
  const std::string src_fs = fs_type(src), dst_fs = fs_type(dst);
  printf("\n######## %s: source on %s (%s), pieces on %s (%s); load %s\n", c.name.c_str(),
         src_fs.c_str(), c.source_folder.c_str(), dst_fs.c_str(), c.pieces_folder.c_str(),
         load().c_str());
  fflush(stdout);
  const std::string source = src + "/" + NAME;
  const std::string ours_dir = dst + "/ours", gnu_dir = dst + "/gnu";
  const std::string joined = src + "/joined";  // the join goes back to the source's side
  printf("source written by %s\n", writer_label[c.writer]);
  if (!generate(source, o.size, c.writer)) {
    perror(source.c_str());
    return rows;
  }
  settle();
  // Page cache warm, as for a file just downloaded: and the whole hash and
  // the 64 MO pieces' hashes, which also check every rebuilt file.
  const std::vector<std::string> whole = range_hashes(source, o.size, 67108864);

  for (const Split &s : splits) {
    if (!o.only.empty() && o.only != s.label) continue;
    const int64_t n = (o.size + s.bytes - 1) / s.bytes;
    if (n < 2 || n > 999) {
      printf("\nsplit %s skipped: %" PRId64 " pieces (2 to 999 only)\n", s.label, n);
      continue;
    }
    const std::vector<std::string> expected =
        s.bytes == 67108864 ? whole : range_hashes(source, o.size, s.bytes);
    for (int j = 0; j < 2; j++) {
      const bool split = j == 0;
      Row row;
      row.cross = cross;
      row.dst = split ? dst_fs : src_fs;
      row.fs = cross ? (split ? src_fs + " → " + dst_fs : dst_fs + " → " + src_fs) : dst_fs;
      if (c.writer != HEAD_C) row.fs += std::string(" (") + writer_label[c.writer] + ")";
      row.split = split;
      row.op = split ? std::string("split ") + s.label : std::string("join ") + s.label + " pieces";
      row.tool = split ? "split" : "cat";
      row.pieces = (int)n;
      const std::string rebuilt = joined + "/" + NAME, by_cat = rebuilt + ".cat";
      const std::string set = ours_dir + "/" + NAME + ".m001";
      std::vector<std::string> set_pieces;
      if (!split) set_pieces = pieces(ours_dir);

      auto check = [&](Who who, const Run &m) {
        std::string note;
        if (!m.ok) note = "did not succeed";
        else if (split) {
          const std::string folder = who == TOOL ? gnu_dir : ours_dir;
          note = check_pieces(folder, expected);
          if (note.empty() && who != TOOL) note = check_sums(folder, expected, who == OURS);
        } else {
          const std::string out = who == TOOL ? by_cat : rebuilt;
          struct stat st;
          if (stat(out.c_str(), &st) != 0 || st.st_size != o.size) note = out + ": wrong size";
          else if (range_hashes(out, o.size, 67108864) != whole) note = out + " differs from the source";
          else if (who == OURS && m.message.find("SHA-256") == std::string::npos)
            note = "the join did not check the sums";
          else if (who != OURS && who != TOOL && m.message.find("SHA-256") != std::string::npos)
            note = "the join checked sums it was told not to";
        }
        if (!note.empty()) {
          row.ok = false;
          if (row.failure.empty()) row.failure = std::string(who_label[who]) + ": " + note;
        }
      };
      // Clears what the last run wrote: this run starts on empty folders.
      auto clear = [&] {
        if (split) {
          empty_folder(ours_dir);
          empty_folder(gnu_dir);
        } else {
          empty_folder(joined);
        }
        settle();
      };
      auto run_tool = [&](bool sha, const std::string &strace_out = "") {
        std::vector<std::string> args, synced, sums;
        if (!strace_out.empty()) args = {"strace", "-c", "-f", "-o", strace_out, "--"};
        if (split) {
          for (const std::string &a : {std::string("split"), std::string("-b"),
                                       std::to_string(s.bytes), std::string("-a"),
                                       std::string("3"), std::string("-d"),
                                       std::string("--numeric-suffixes=1"), source,
                                       gnu_dir + "/" + NAME + ".m"})
            args.push_back(a);
        } else {
          args.push_back("cat");
          args.insert(args.end(), set_pieces.begin(), set_pieces.end());
        }
        Run m = tool(args, split ? "" : by_cat);
        if (!strace_out.empty()) return m;
        if (split) {
          synced = pieces(gnu_dir);
          synced.push_back(gnu_dir);
        } else {
          synced = {by_cat, joined};
        }
        synced.insert(synced.begin(), "sync");
        const Run f = tool(synced);
        m.sync_wall = f.wall;
        m.sync_cpu = f.cpu;
        m.ok = m.ok && f.ok;
        if (sha) {
          Run h;
          if (split) {
            sums = pieces(gnu_dir);
            sums.insert(sums.begin(), "sha256sum");
            h = tool(sums, gnu_dir + "/sums");
          } else {
            h = tool({"sha256sum", "--quiet", "-c", std::string(NAME) + ".sha256"}, "", ours_dir);
          }
          m.sha_wall = h.wall;
          m.sha_cpu = h.cpu;
          m.ok = m.ok && h.ok;
        }
        return m;
      };
      auto run_ours = [&](Who who, const std::string &strace_out = "") {
        return split ? ours(source, ours_dir, s.preset, who, strace_out)
                     : ours(set, joined, -1, who, strace_out);
      };

      for (int r = 0; r < o.rounds; r++) {
        for (Who who : round_order(cross, r)) {
          clear();
          const Run m = who == TOOL ? run_tool(r < o.sha_rounds) : run_ours(who);
          if (!row.has[who] || !m.ok) check(who, m);
          row.has[who] = true;
          row.runs[who].push_back(m);
        }
      }
      // Ours once more, under strace when asked: its output is the set the
      // join reads (the split) or the file filefrag looks at (the join).
      clear();
      const std::string trace = dst + "/strace.txt";
      const Run last = run_ours(OURS, o.strace ? trace : "");
      check(OURS, last);
      if (o.strace) {
        row.strace_ours = strace_summary(strace_counts(trace), startup_calls);
        if (cross) {
          clear();
          run_ours(STREAMS, trace);
          row.strace_streams = strace_summary(strace_counts(trace), startup_calls);
          clear();
          check(OURS, run_ours(OURS));
        }
        run_tool(false, trace);
        row.strace_tool = strace_summary(strace_counts(trace));
        unlink(trace.c_str());
      }
      if (row.dst == "xfs" || row.dst == "btrfs" || row.dst == "ext4") {
        if (split)
          row.shared = "piece 1: " + sharing(piece_path(ours_dir, 1)) +
                       "; piece 2: " + sharing(piece_path(ours_dir, 2));
        else
          row.shared = "rebuilt file: " + sharing(rebuilt);
      }
      if (split) run("rm -rf " + quoted(gnu_dir));
      else run("rm -rf " + quoted(joined));
      print_row(row);
      rows.push_back(row);
    }
    run("rm -rf " + quoted(ours_dir));
  }

  // The same operations on a quarter of the size: the peak memory should
  // not change with it.
  if (first_case) {
    const int64_t quarter = o.size / 4;
    const std::string small = src + "/quarter", small_source = small + "/" + NAME;
    empty_folder(small);
    if (generate(small_source, quarter)) {
      for (Row &row : rows) {
        const Split &s = row.op.find("64") != std::string::npos ? splits[0] : splits[1];
        const int64_t n = (quarter + s.bytes - 1) / s.bytes;
        if (n < 2 || n > 999) continue;
        if (row.split) {
          empty_folder(ours_dir);
          row.quarter_peak = ours(small_source, ours_dir, s.preset, OURS).rss_peak;
        } else {
          empty_folder(joined);
          row.quarter_peak = ours(ours_dir + "/" + NAME + ".m001", joined, -1, OURS).rss_peak;
          run("rm -rf " + quoted(joined) + " " + quoted(ours_dir));
        }
      }
    }
    run("rm -rf " + quoted(small));
    run("rm -rf " + quoted(ours_dir));
  }
  run("rm -rf " + quoted(src));
  if (cross) run("rm -rf " + quoted(dst));
  return rows;
}

// ------------------------------------------------------------- the report

std::string md_ratio(const Range &r) { return r.valid ? fmt(r, true) : "-"; }

void markdown(const std::vector<Row> &rows)
{
  printf("\n---- markdown ----\n");
  for (int wall = 0; wall < 2; wall++) {
    printf("\n%s, seconds (median of the rounds) and ratios (median of the rounds' ratios, "
           "their range in brackets):\n\n",
           wall ? "Wall time" : "CPU time");
    printf("| file system | operation | ours | w/o sums | bare | tool | tool + sync | tool + "
           "sync + sha256sum | bare ÷ tool | bare ÷ tool, processes | w/o sums ÷ (tool + sync) "
           "| ours ÷ (tool + sync + sha256sum) |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row &row : rows) {
      printf("| %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.fs.c_str(),
             row.op.c_str(), row.ok ? "" : " (FAILED)",
             fmt(cost(row, OURS, TOOL_ALONE, wall), false).c_str(),
             fmt(cost(row, NO_SUMS, TOOL_ALONE, wall), false).c_str(),
             fmt(cost(row, BARE, TOOL_ALONE, wall), false).c_str(),
             fmt(cost(row, TOOL, TOOL_ALONE, wall), false).c_str(),
             fmt(cost(row, TOOL, TOOL_SYNC, wall), false).c_str(),
             fmt(cost(row, TOOL, TOOL_SYNC_SHA, wall), false).c_str(),
             md_ratio(ratio(row, BARE, TOOL_ALONE, wall)).c_str(),
             md_ratio(ratio(row, BARE, TOOL_ALONE, wall, true)).c_str(),
             md_ratio(ratio(row, NO_SUMS, TOOL_SYNC, wall)).c_str(),
             md_ratio(ratio(row, OURS, TOOL_SYNC_SHA, wall)).c_str());
    }
  }
  bool any_streams = false;
  for (const Row &row : rows) any_streams = any_streams || row.has[STREAMS];
  if (any_streams) {
    printf("\nThrough the streams (kernel ways off, bare), across file systems:\n\n");
    printf("| file system | operation | CPU s | wall s | CPU ÷ tool | wall ÷ tool |\n");
    printf("|---|---|---|---|---|---|\n");
    for (const Row &row : rows) {
      if (!row.has[STREAMS]) continue;
      printf("| %s | %s | %s | %s | %s | %s |\n", row.fs.c_str(), row.op.c_str(),
             fmt(cost(row, STREAMS, TOOL_ALONE, false), false).c_str(),
             fmt(cost(row, STREAMS, TOOL_ALONE, true), false).c_str(),
             md_ratio(ratio(row, STREAMS, TOOL_ALONE, false)).c_str(),
             md_ratio(ratio(row, STREAMS, TOOL_ALONE, true)).c_str());
    }
  }
  printf("\nFlushes, checksums, progress and memory:\n\n");
  printf("| file system | operation | pieces | ours' flushes, wall s summed over the threads (CPU s) | checksum cost, CPU s "
         "| wall ours ÷ w/o sums | redraws | peak MiB (before the press; at ¼ size) | tool's "
         "peak MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Row &row : rows) {
    std::vector<double> cost_v;
    for (size_t r = 0; r < row.runs[OURS].size() && r < row.runs[NO_SUMS].size(); r++)
      cost_v.push_back(row.runs[OURS][r].cpu - row.runs[NO_SUMS][r].cpu);
    std::string peak = fmt(field(row, OURS, [](const Run &m) { return m.rss_peak; }), false, 1) +
                       " (" + fmt(field(row, OURS, [](const Run &m) { return m.rss_before; }), false, 1);
    if (row.quarter_peak >= 0) peak += "; " + fmt(row.quarter_peak, 1);
    peak += ")";
    printf("| %s | %s | %d | %s (%s) | %s | %s | %s | %s | %s |\n", row.fs.c_str(), row.op.c_str(),
           row.pieces, fmt(field(row, OURS, [](const Run &m) { return m.sync_wall; }), false).c_str(),
           fmt(field(row, OURS, [](const Run &m) { return m.sync_cpu; }), false).c_str(),
           fmt(range_of(cost_v), false).c_str(), md_ratio(sums_ratio(row, true)).c_str(),
           fmt(field(row, OURS, [](const Run &m) { return (double)m.redraws; }), true, 0).c_str(),
           peak.c_str(),
           fmt(field(row, TOOL, [](const Run &m) { return m.rss_peak; }), false, 1).c_str());
  }
  bool any_strace = false, any_shared = false;
  for (const Row &row : rows) {
    any_strace = any_strace || !row.strace_ours.empty();
    any_shared = any_shared || !row.shared.empty();
  }
  if (any_strace || any_shared) {
    printf("\nSystem calls (strace -c -f, one run; ours less its start-up) and shared "
           "extents (filefrag -v):\n\n");
    printf("| file system | operation | ours: calls, the most frequent | tool: calls, the most "
           "frequent | filefrag -v |\n");
    printf("|---|---|---|---|---|\n");
    for (const Row &row : rows)
      printf("| %s | %s | %s%s%s | %s | %s |\n", row.fs.c_str(), row.op.c_str(),
             row.strace_ours.empty() ? "-" : row.strace_ours.c_str(),
             row.strace_streams.empty() ? "" : "; through the streams, ",
             row.strace_streams.c_str(),
             row.strace_tool.empty() ? "-" : row.strace_tool.c_str(),
             row.shared.empty() ? "-" : row.shared.c_str());
  }
  printf("\n---- end of markdown ----\n");
}

// A goal on some rows: a ratio at most limit.
struct Goal {
  const char *text;
  std::function<bool(const Row &)> applies;
  std::vector<std::pair<std::string, std::function<Range(const Row &)>>> ratios;
  double limit;
};

bool goals(const std::vector<Row> &rows)
{
  auto on = [](const char *fs, const char *op_start) {
    return [=](const Row &r) {
      return !r.cross && r.dst == fs && r.op.rfind(op_start, 0) == 0;
    };
  };
  auto like_for_like = [](bool wall) {
    std::vector<std::pair<std::string, std::function<Range(const Row &)>>> v;
    v.push_back({"bare ÷ tool", [=](const Row &r) { return ratio(r, BARE, TOOL_ALONE, wall); }});
    v.push_back({"w/o sums ÷ (tool + sync)",
                 [=](const Row &r) { return ratio(r, NO_SUMS, TOOL_SYNC, wall); }});
    v.push_back({"ours ÷ (tool + sync + sha256sum)",
                 [=](const Row &r) { return ratio(r, OURS, TOOL_SYNC_SHA, wall); }});
    return v;
  };
  std::vector<Goal> list = {
      {"ext4, split at 64 MO: CPU ≤ 0.70 × split", on("ext4", "split 64"), like_for_like(false), 0.70},
      {"ext4, split at 1.38 MO: CPU ≤ 0.90 × split", on("ext4", "split 1.38"), like_for_like(false), 0.90},
      {"ext4, join: CPU ≤ 0.95 × cat", on("ext4", "join"), like_for_like(false), 0.95},
      {"XFS, split at 64 MO: wall ≥ 10 × faster than split", on("xfs", "split 64"),
       like_for_like(true), 0.10},
      {"btrfs, split at 64 MO: wall ≥ 10 × faster than split", on("btrfs", "split 64"),
       like_for_like(true), 0.10},
      {"XFS, join of 64 MO pieces: wall ≤ cat", on("xfs", "join 64"), like_for_like(true), 1.0},
      {"btrfs, join of 64 MO pieces: wall ≤ cat", on("btrfs", "join 64"), like_for_like(true), 1.0},
      {"btrfs, join of 1.38 MO pieces: CPU ≤ 0.80 × cat", on("btrfs", "join 1.38"),
       like_for_like(false), 0.80},
      {"across file systems: CPU ≤ 1.00 × split / cat", [](const Row &r) { return r.cross; },
       like_for_like(false), 1.0},
      {"across file systems, through the streams: CPU ≤ 1.00 × split / cat",
       [](const Row &r) { return r.cross; },
       {{"streams ÷ tool", [](const Row &r) { return ratio(r, STREAMS, TOOL_ALONE, false); }}},
       1.0},
      {"checksums: CPU ≤ split / cat + sync + sha256sum", [](const Row &) { return true; },
       {{"ours ÷ (tool + sync + sha256sum)",
         [](const Row &r) { return ratio(r, OURS, TOOL_SYNC_SHA, false); }}},
       1.0},
      {"checksums: wall ≤ 1.15 × wall without them", [](const Row &) { return true; },
       {{"ours ÷ w/o sums", [](const Row &r) { return sums_ratio(r, true); }}}, 1.15},
  };
  printf("\nGoals (medians of the rounds' ratios):\n");
  bool all = true;
  for (const Goal &g : list) {
    bool any = false, met = true;
    std::string detail;
    for (const Row &row : rows) {
      if (!g.applies(row)) continue;
      any = true;
      detail += "   " + row.fs + ", " + row.op + ":";
      for (const auto &r : g.ratios) {
        const Range v = r.second(row);
        const bool ok = v.valid && v.median <= g.limit;
        met = met && ok;
        detail += " " + r.first + " " + fmt(v.median) + (ok ? "" : " (missed)") + ";";
      }
      detail += "\n";
    }
    if (!any) {
      printf(" - %s: not measured (no such file system here)\n", g.text);
      continue;
    }
    all = all && met;
    printf(" - %s: %s\n%s", g.text, met ? "MET" : "MISSED", detail.c_str());
  }
  // Sharing, progress and memory.
  for (const Row &row : rows) {
    if ((row.dst == "xfs" || row.dst == "btrfs") && row.op.find("64") != std::string::npos) {
      const bool shared = row.shared.find(" 0 shared") == std::string::npos &&
                          row.shared.find("shared") != std::string::npos;
      printf(" - %s, %s: blocks shared: %s (%s)\n", row.fs.c_str(), row.op.c_str(),
             shared ? "MET" : "MISSED", row.shared.c_str());
      all = all && shared;
    }
  }
  double low = 1e9, high = -1, peak_low = 1e9, peak_high = -1;
  std::string quarter;
  for (const Row &row : rows) {
    for (int w = OURS; w <= STREAMS; w++)
      for (const Run &m : row.runs[w]) {
        low = std::min(low, (double)m.redraws);
        high = std::max(high, (double)m.redraws);
        peak_low = std::min(peak_low, m.rss_peak);
        peak_high = std::max(peak_high, m.rss_peak);
      }
    if (row.quarter_peak >= 0)
      quarter += " " + row.op + " " + fmt(row.quarter_peak, 1) + " against " +
                 fmt(field(row, OURS, [](const Run &m) { return m.rss_peak; }).median, 1) + ";";
  }
  const bool redraws_ok = low >= 95 && high <= 110;
  printf(" - redraws about 101 an operation (95 to 110): %s (%.0f to %.0f)\n",
         redraws_ok ? "MET" : "MISSED", low, high);
  for (const Row &row : rows) {
    const Range r = field(row, OURS, [](const Run &m) { return (double)m.redraws; });
    if (r.valid && (r.low < 95 || r.high > 110))
      printf("   %s, %s: %s, in %s s\n", row.fs.c_str(), row.op.c_str(), fmt(r, true, 0).c_str(),
             fmt(field(row, OURS, [](const Run &m) { return m.wall; }), false).c_str());
  }
  printf(" - peak memory flat in the file size: %.1f to %.1f MiB over every run; at a quarter "
         "of the size against the whole size, MiB:%s\n",
         peak_low, peak_high, quarter.c_str());
  return all && redraws_ok;
}

// Ours less the tool, round by round, in seconds (CPU or wall).
Range excess(const Row &row, Reference ref, bool wall)
{
  std::vector<double> v;
  for (size_t r = 0; r < row.runs[OURS].size() && r < row.runs[TOOL].size(); r++)
    v.push_back((wall ? row.runs[OURS][r].wall : row.runs[OURS][r].cpu) -
                ref_value(row, r, ref, wall, false));
  return range_of(v);
}

// The goals of hashing in memory and copying side by side: against the
// bare tool where a flush costs nothing, against the tool and its flush on
// ext4, in seconds where blocks are shared; the times scale with the size.
void copy_goals(const std::vector<Row> &rows, int64_t size)
{
  const double gib = (double)size / (double)(INT64_C(1) << 30);
  printf("\nGoals of ours with its checksums (medians of the rounds, range in brackets; %.2f "
         "GiB):\n",
         gib);
  for (const Row &row : rows) {
    if (!row.has[OURS] || !row.has[TOOL]) continue;
    std::string line;
    bool met = true;
    auto limit = [&](const std::string &what, const Range &v, double most, int digits = 2) {
      const bool ok = v.valid && v.median <= most;
      met = met && ok;
      line += " " + what + " " + fmt(v, true, digits) + " (≤ " + fmt(most, digits) + ")" +
              (ok ? "" : " missed") + ";";
    };
    if (row.cross) continue;
    if (row.dst == "tmpfs") {
      limit("wall ÷ " + row.tool, ratio(row, OURS, TOOL_ALONE, true), 0.8);
    } else if (row.dst == "ext4") {
      limit("wall ÷ (" + row.tool + " + sync)", ratio(row, OURS, TOOL_SYNC, true),
            size > (INT64_C(1) << 30) ? 1.0 : 0.8);
      limit("CPU − " + row.tool + " s", excess(row, TOOL_ALONE, false), 0.6 * gib);
    } else if ((row.dst == "xfs" || row.dst == "btrfs") && row.op.find("64") != std::string::npos) {
      limit("wall s", field(row, OURS, [](const Run &m) { return m.wall; }), 0.15 * gib);
      limit("CPU s", field(row, OURS, [](const Run &m) { return m.cpu; }), 1.0 * gib);
    } else {
      continue;
    }
    printf(" - %s, %s: %s;%s\n", row.fs.c_str(), row.op.c_str(), met ? "MET" : "MISSED",
           line.c_str());
  }
  printf("\n| file system | operation | ours CPU s | ours wall s | tool CPU s | tool wall s | "
         "tool + sync wall s | wall ÷ tool | wall ÷ (tool + sync) | CPU − tool, s | peak MiB | "
         "tool's peak MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row &row : rows) {
    if (!row.has[OURS] || !row.has[TOOL]) continue;
    auto of = [&](Who who, double Run::*p) {
      return fmt(field(row, who, [p](const Run &m) { return m.*p; }), false);
    };
    printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.fs.c_str(),
           row.op.c_str(), of(OURS, &Run::cpu).c_str(), of(OURS, &Run::wall).c_str(),
           of(TOOL, &Run::cpu).c_str(), of(TOOL, &Run::wall).c_str(),
           fmt(cost(row, TOOL, TOOL_SYNC, true), false).c_str(),
           md_ratio(ratio(row, OURS, TOOL_ALONE, true)).c_str(),
           md_ratio(ratio(row, OURS, TOOL_SYNC, true)).c_str(),
           md_ratio(excess(row, TOOL_ALONE, false)).c_str(),
           fmt(field(row, OURS, [](const Run &m) { return m.rss_peak; }), false, 1).c_str(),
           fmt(field(row, TOOL, [](const Run &m) { return m.rss_peak; }), false, 1).c_str());
  }
}

}  // namespace

namespace {

// ------------------------------------------------------------ command line

// The command line of the real binary (build/morcelix, beside this
// benchmark's folder), a split and a join of the file, against split and
// cat followed by sync(1) of what they wrote, in the same rounds, turned
// as the rows are. Wall times of whole processes, ours over the tool's.
bool command_line_row(const Case &c, const Options &o)
{
  const std::string binary = self_path.substr(0, self_path.rfind('/')) + "/../morcelix";
  const Split *s = nullptr;
  for (const Split &t : splits) {
    const int64_t n = (o.size + t.bytes - 1) / t.bytes;
    if (!s && n >= 2 && n <= 999) s = &t;
  }
  if (!s || access(binary.c_str(), X_OK) != 0) {
    printf("\ncommand line skipped: %s\n", s ? "no build/morcelix" : "no preset gives 2 to 999 pieces");
    return true;
  }
  std::string dir = c.source_folder + "/morcelix-bench-cli-XXXXXX";
  if (!mkdtemp(&dir[0])) {
    perror(c.source_folder.c_str());
    return false;
  }
  const std::string source = dir + "/" + NAME, ours_dir = dir + "/ours", gnu_dir = dir + "/gnu",
                    rebuilt_dir = dir + "/rebuilt";
  bool ok = generate(source, o.size);
  const std::string bytes = std::to_string(s->bytes);
  const std::string split_ours = quoted(binary) + " --split " + quoted(source) + " --size " + bytes +
                                 " --to " + quoted(ours_dir) + " --yes --quiet";
  const std::string split_tool = "split -b " + bytes + " -a 3 -d --numeric-suffixes=1 " + quoted(source) +
                                 " " + quoted(gnu_dir + "/" + NAME + ".m") + " && sync " +
                                 quoted(gnu_dir) + "/*";
  const std::string join_ours = quoted(binary) + " --join " + quoted(ours_dir + "/" + NAME + ".m001") +
                                " --to " + quoted(rebuilt_dir) + " --yes --quiet";
  const std::string join_tool = "cat " + quoted(gnu_dir) + "/" + NAME + ".m[0-9][0-9][0-9] > " +
                                quoted(rebuilt_dir + "/cat") + " && sync " + quoted(rebuilt_dir + "/cat");
  std::vector<double> split_ratio, join_ratio;
  for (int r = 0; ok && r < o.rounds; r++) {
    run("rm -rf " + quoted(ours_dir) + " " + quoted(gnu_dir) + " " + quoted(rebuilt_dir) + " && mkdir " +
        quoted(ours_dir) + " " + quoted(gnu_dir) + " " + quoted(rebuilt_dir));
    settle();
    double t_ours = 0, t_tool = 0;
    for (int k = 0; k < 2; k++) {
      const bool ours_turn = (k + r) % 2 == 0;
      const double t0 = now();
      ok = run(ours_turn ? split_ours : split_tool) == 0 && ok;
      (ours_turn ? t_ours : t_tool) = now() - t0;
    }
    split_ratio.push_back(t_ours / t_tool);
    for (int k = 0; k < 2; k++) {
      const bool ours_turn = (k + r) % 2 == 0;
      const double t0 = now();
      ok = run(ours_turn ? join_ours : join_tool) == 0 && ok;
      (ours_turn ? t_ours : t_tool) = now() - t0;
    }
    join_ratio.push_back(t_ours / t_tool);
    // Outside the times: GNU split's pieces, and the file back both ways.
    ok = ok && run("for p in " + quoted(gnu_dir) + "/*; do cmp -s \"$p\" " + quoted(ours_dir) +
                   "/\"${p##*/}\" || exit 1; done") == 0 &&
         run("cmp -s " + quoted(source) + " " + quoted(rebuilt_dir + "/" + NAME) + " && cmp -s " +
             quoted(source) + " " + quoted(rebuilt_dir + "/cat")) == 0;
  }
  run("rm -rf " + quoted(dir));
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  printf("\n== %s: command line, split %s and join (%" PRId64 " pieces)%s\n", fs_type(c.source_folder).c_str(),
         s->label, (o.size + s->bytes - 1) / s->bytes, ok ? "" : "  FAILED");
  printf("   %-37s %.2f\n", "morcelix --split / (split + sync), wall", median(split_ratio));
  printf("   %-37s %.2f\n", "morcelix --join / (cat + sync), wall", median(join_ratio));
  fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc == 8 && strcmp(argv[1], "--child") == 0)
    child(argv[2], argv[3], atoi(argv[4]), (Who)atoi(argv[5]), atoi(argv[6]) != 0, atoi(argv[7]));
  Options o;
  std::vector<Case> cases;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) o.size = atoll(argv[++i]) << 20;
    else if (a == "--rounds" && i + 1 < argc) o.rounds = atoi(argv[++i]);
    else if (a == "--sha-rounds" && i + 1 < argc) o.sha_rounds = atoi(argv[++i]);
    else if (a == "--strace") o.strace = true;
    else if (a == "--only" && i + 1 < argc) o.only = argv[++i];
    else if (a.find('=') != std::string::npos && a[0] != '-') {
      Case c;
      c.name = a.substr(0, a.find('='));
      const std::string folders = a.substr(a.find('=') + 1);
      const size_t comma = folders.find(',');
      c.source_folder = folders.substr(0, comma);
      c.pieces_folder = comma == std::string::npos ? c.source_folder : folders.substr(comma + 1);
      if (c.name.size() > 3 && c.name.compare(c.name.size() - 3, 3, "-dd") == 0) c.writer = DD_4M;
      cases.push_back(c);
    } else {
      cases.clear();
      break;
    }
  }
  if (cases.empty() || o.size <= 0 || o.rounds <= 0) {
    fprintf(stderr,
            "usage: %s [--size MiB (1024)] [--rounds N (5)] [--sha-rounds N (2)] [--strace]\n"
            "       [--only \"64 MO\" | --only \"1.38 MO\"]\n"
            "       NAME=FOLDER | NAME=SOURCE_FOLDER,PIECES_FOLDER ...\n",
            argv[0]);
    return 2;
  }
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) signal(signo, on_stop);
  char exe[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return 1;
  self_path.assign(exe, (size_t)len);
  spawn_path = self_path.substr(0, self_path.rfind('/') + 1) + "morcelix_spawn";
  if (access(spawn_path.c_str(), X_OK) != 0) {
    perror(spawn_path.c_str());
    return 1;
  }

  // The program remembers its paths in HOME: keep the user's untouched.
  const char *tmp = getenv("TMPDIR");
  std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/morcelix-bench-home-XXXXXX";
  if (!mkdtemp(&home[0])) {
    perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home.c_str(), 1);
  // The calls of the program's start-up, windows and exit, which each
  // traced run's counts leave out.
  if (o.strace) {
    const std::string trace = home + "/startup.txt";
    ours("", home, 5, OURS, trace, true);
    startup_calls = strace_counts(trace);
  }

  printf("%" PRId64 " MiB, %d rounds (sha256sum in the first %d), %s; load %s\n", o.size >> 20,
         o.rounds, std::min(o.sha_rounds, o.rounds), o.strace ? "strace once a row" : "no strace",
         load().c_str());
  std::vector<Row> rows;
  for (size_t i = 0; i < cases.size(); i++) {
    std::vector<Row> r = run_case(cases[i], o, i == 0);
    rows.insert(rows.end(), r.begin(), r.end());
  }
  // The command line on the first case's file system.
  const bool command_line_ok = command_line_row(cases[0], o);
  run("rm -rf " + quoted(home));
  printf("\nload at the end %s\n", load().c_str());
  markdown(rows);
  bool all_ok = !rows.empty();
  for (const Row &row : rows) all_ok = all_ok && row.ok;
  all_ok = all_ok && command_line_ok;
  goals(rows);
  copy_goals(rows, o.size);
  printf("\nEvery output checked against the source: %s\n", all_ok ? "yes, all identical" : "NO");
  return all_ok ? 0 : 1;
}
