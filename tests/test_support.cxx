/*
 * Gives the tests scratch folders, whole-file reads and writes, shell commands, a private mount
 * namespace, the program's start-up and a comma locale. Initialising home_at_start points HOME at
 * a new folder, which an exit handler later removes. That removal, TempDir's destructor and the
 * locale build all go through shell().
 */
#include "test_support.h"

#include "morcel/app/startup.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

TempDir::TempDir()
{
  char name[] = "/tmp/morcelix-test-XXXXXX";
  path = mkdtemp(name);
}

TempDir::~TempDir() { shell("rm -rf '" + path + "'"); }

void write_file(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool file_exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (DIR *d = opendir(path.c_str())) {
    while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string pattern_bytes(size_t n, unsigned seed)
{
  std::string bytes(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // The low byte of x repeats every 256 steps; bits 16 to 23 repeat only after 16777216 bytes.
    bytes[i] = (char)(x >> 16);
  }
  return bytes;
}

int shell(const std::string &command)
{
  int status = system(command.c_str());
  // A shell ended by a signal gives -1, outside the exit statuses 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool private_mounts()
{
  // Being static, the first result stands for later calls. The new namespace inherits the
  // propagation of the old mounts, so without the recursive MS_PRIVATE, mounts under a shared one
  // would still spread outside.
  static const bool done = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

void start_program(const std::vector<std::string> &args)
{
  static std::vector<std::string> words;
  static std::vector<char *> argv;
  words = {"morcelix"};
  words.insert(words.end(), args.begin(), args.end());
  argv.clear();
  // Pointers are taken once words is full, since an insertion may move the strings. Both vectors
  // are static, so argv outlives this call, until the next one refills it.
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  start_up((int)words.size(), argv.data());
}

// Removed when the test process ends; the children it forks leave it.
static std::string home_to_remove;
static pid_t home_owner = 0;
static void remove_test_home()
{
  if (getpid() == home_owner) shell("rm -rf '" + home_to_remove + "'");
}

static std::string make_test_home()
{
  char name[] = "/tmp/morcelix-home-XXXXXX";
  std::string home = mkdtemp(name);
  setenv("HOME", home.c_str(), 1);
  home_to_remove = home;
  home_owner = getpid();
  // Exit handlers run in reverse order, so home_to_remove, constructed earlier, still exists when
  // this one reads it.
  atexit(remove_test_home);
  return home;
}

const std::string &test_home()
{
  static const std::string home = make_test_home();
  return home;
}

// Set before any test runs.
static const std::string &home_at_start = test_home();

bool use_comma_locale(const TempDir &dir)
{
  write_file(dir / "comma", "comment_char %\nescape_char /\nLC_CTYPE\ncopy \"POSIX\"\n"
                            "END LC_CTYPE\nLC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                            "thousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
  shell("localedef -c -i '" + (dir / "comma") + "' -f UTF-8 '" + (dir / "xx_XX.UTF-8") +
        "' >/dev/null 2>&1");
  setenv("LOCPATH", dir.path.c_str(), 1);
  // The exit status of localedef is ignored: loading the locale is the proof that it was built.
  return setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
}

bool in_ci()
{
  const char *ci = getenv("CI");
  return ci && strcmp(ci, "true") == 0;
}
