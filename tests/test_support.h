// Helpers shared by the unit tests.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
// The names in a folder, sorted.
std::vector<std::string> list_dir(const std::string &path);
// n bytes that differ from one position to the next, so a misplaced block shows.
std::string pattern_bytes(size_t n, unsigned seed = 1);
// Runs a shell command, gives its exit status.
int shell(const std::string &command);

// Puts this process, once, in a mount namespace of its own that shares
// nothing back: whatever it mounts after this (a tmpfs, a loop device set
// to clear itself) goes when the process ends, even killed, and no one
// else sees it. Called before a test's first mount, while the test has no
// threads yet (a thread keeps the namespace it had). False when the system
// refuses: the test then mounts nothing.
bool private_mounts();

// Builds the windows and wires them as the program's start-up does, with
// these command-line arguments (the program's name is added).
void start_program(const std::vector<std::string> &args = {});

// Builds, in dir, a locale whose decimal point is a comma (as a French
// desktop's) with only its number rules, and makes it this process's
// LC_NUMERIC; false when the system cannot build it.
bool use_comma_locale(const TempDir &dir);

// A test that cannot build what it needs (a locale, from the packages
// scripts/setup.sh installs) is skipped on a developer's machine, and fails
// under CI (CI=true), where what it needs must be there: a skip must not
// hide a missing install step.
bool in_ci();
#define SKIP_UNLESS_CI(why)                 \
  do {                                      \
    if (in_ci()) FAIL() << (why);           \
    GTEST_SKIP() << (why);                  \
  } while (0)

// The unit tests run with HOME in a folder of their own, so the remembered
// paths never touch the user's.
const std::string &test_home();

#endif
