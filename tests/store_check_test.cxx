// The store's check: it refuses every file that the toolkit's reader cannot
// read safely, accepts every file the toolkit writes, and whatever it
// accepts, the toolkit reads and writes back without crashing or stalling.
#include "morcel/app/store_check.h"
#include "morcel/ui/mode.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <FL/Fl_Preferences.H>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

const std::string HEADER =
    "; FLTK preferences file format 1.0\n; vendor: Talvenor\n; application: Morcelix\n";
const char *const ENTRIES[] = {"Division/precedent_fichier", "Division/precedent_chemin",
                               "Rassemblement/precedent_fichier", "Rassemblement/precedent_chemin"};

bool readable(const std::string &bytes) { return store_text_readable(bytes.data(), bytes.size()); }

std::string repeat(const std::string &text, int n)
{
  std::string all;
  for (int i = 0; i < n; i++) all += text;
  return all;
}

// The bytes the toolkit writes for a store holding these four values.
std::string toolkit_store(const std::vector<std::string> &values)
{
  TempDir d;
  {
    Fl_Preferences store(d.path.c_str(), "Talvenor", "Morcelix");
    for (size_t i = 0; i < values.size(); i++) store.set(ENTRIES[i], values[i].c_str());
  }
  return read_file(d / "Morcelix.prefs");
}

// Every byte but NUL, in a path of 4,095 bytes: the longest the system
// takes, each byte escaped in the store.
std::string longest_odd_path()
{
  std::string path = "/";
  for (int i = 0; path.size() < PATH_MAX - 1; i++) path += (char)(i % 255 + 1);
  return path;
}

// Reads the four entries and sets them anew, as a run does, on a store
// holding bytes in the folder.
void read_and_write_back(const std::string &bytes, const TempDir &d)
{
  write_file(d / "Morcelix.prefs", bytes);
  Fl_Preferences store(d.path.c_str(), "Talvenor", "Morcelix");
  for (const char *entry : ENTRIES) {
    char *text = nullptr;
    store.get(entry, text, "");
    // A new value, so that the store writes its file.
    store.set(entry, (std::string(text) + "/autre").c_str());
    free(text);
  }
}

// Does so for each file in turn, in one child process, each within ten
// seconds: gives the index of the file the toolkit crashed or stalled on,
// or -1 when it went through them all. A child for each file would cost
// more than the reading itself on a busy machine.
long first_toolkit_failure(const std::vector<std::string> &files, const TempDir &d)
{
  int ends[2];
  if (pipe(ends) != 0) return 0;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    for (size_t i = 0; i < files.size(); i++) {
      if (write(ends[1], &i, sizeof i) != (ssize_t)sizeof i) _exit(2);
      alarm(10);
      read_and_write_back(files[i], d);
    }
    _exit(0);
  }
  close(ends[1]);
  size_t i = 0;
  long last = 0;
  while (read(ends[0], &i, sizeof i) == (ssize_t)sizeof i) last = (long)i;
  close(ends[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? -1 : last;
}

bool toolkit_survives(const std::string &bytes, const TempDir &d)
{
  return first_toolkit_failure({bytes}, d) < 0;
}

}  // namespace

TEST(StoreCheck, RefusesWhatTheToolkitCannotRead)
{
  const std::string key = "\nDivision/precedent_fichier:";
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      // A group line that names no group, then any line: a crash.
      {"the file that crashed every start", "\n\n\n[\n;"},
      {"a lone [ then an entry", HEADER + "[\na:b\n"},
      {"an unknown group then an entry", HEADER + "[groupe]\na:b\n"},
      {"a group beside the top then a comment", HEADER + "[..]\n;c\n"},
      {"a group name run on", HEADER + "[.x]\na:b\n"},
      {"a group line cut by a NUL", HEADER + std::string("[\0.]\na:b\n", 9)},
      // A continuation after a comment, which has no value: a crash.
      {"+ after a comment", HEADER + "[.]\n;note\n+suite\n"},
      {"+ after a # comment", HEADER + "[.]" + key + "a\n#note\n+suite\n"},
      // A group name of 128 bytes overflows the buffer the reader builds it in.
      {"a group name too long", HEADER + "[./" + std::string(126, 'g') + "]\na:b\n"},
      // A line longer than the reader's buffer goes on as a line of its own.
      {"a long line going on as a group",
       HEADER + "[.]\na:" + std::string(1021, 'v') + "[x]\nb:c\n"},
      {"a line of 1,001 bytes", HEADER + "[.]\na:" + std::string(998, 'v') + "\n"},
      {"a header line of 1,001 bytes", std::string(1000, ';') + "\n"},
      // A value ending inside an escape: the reader decodes past its end.
      {"a value ending in a backslash", HEADER + "[.]" + key + "/home/\\\n"},
      {"a value cut after one digit", HEADER + "[.]" + key + "/home/\\3\n"},
      {"a value cut after two digits", HEADER + "[.]" + key + "/home/\\30"},
      {"a cut escape before a continuation", HEADER + "[.]" + key + "/home/\\30\n;c\n"},
      {"an escape the store never writes", HEADER + "[.]" + key + "C:\\Users\n"},
      {"a digit escape out of range", HEADER + "[.]" + key + "\\400\n"},
      {"NUL bytes", std::string("\0\0\0\0", 4)},
      {"a NUL inside a value", HEADER + "[.]" + key + std::string("a\0b\n", 4)},
      {"random bytes", pattern_bytes(4096, 7)},
      // Sizes the program never writes, which the reader takes seconds to
      // minutes over.
      {"a file over 256 KiB", HEADER + "[.]\n" + repeat("+" + std::string(99, 'v') + "\n", 2700)},
      {"1,001 entries", HEADER + repeat("a:b\n", 1001)},
      {"1,001 comments and groups", HEADER + repeat(";c\n[.]\n", 500) + ";c\n"},
  };
  for (const auto &c : cases) EXPECT_FALSE(readable(c.bytes)) << c.name;
}

TEST(StoreCheck, AcceptsEveryStoreTheToolkitWritesAndWhatItReadsWell)
{
  const std::string odd =
      "dossier \"guillemets\" \\back\\slash accentué éèàçôÿ\nligne\ttab\rcr "
      "#;:[]+=\x01\x7f\xff";
  const std::string longest = longest_odd_path();
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"nothing at all", ""},
      {"the header alone", HEADER},
      {"four empty paths", toolkit_store({"", "", "", ""})},
      {"odd paths", toolkit_store({odd, "/sortie/é\"\\@&\n\t fin ", odd + ".m001", "\\"})},
      {"the longest paths, every byte escaped",
       toolkit_store({longest, longest, longest, longest})},
      {"lines ending in CR LF", "a\r\nb\r\nc\r\n[.]\r\nDivision/precedent_fichier:/a\r\n+b\r\n"},
      {"comments, blank lines and groups",
       HEADER + "[.]\n;note\n\n# autre\n[./Division]\nx:1\n[.]\na:b\n"},
      {"a group line without ]", HEADER + "[.\na:b\n"},
      {"empty groups below the top", HEADER + "[./]\n[./a//b/]\na:b\n"},
      {"a name alone continues", HEADER + "[.]\nnom\n+suite\n"},
      {"a continuation after a blank line", HEADER + "[.]\na:b\n\n+c\n"},
      {"an empty continuation anywhere", HEADER + "[.]\n;c\n+\n"},
      {"an escape cut by a continuation", HEADER + "[.]\na:\\30\n+3\\\n+\\\n"},
      {"raw UTF-8 in a value", HEADER + "[.]\na:/home/é\n"},
      {"anything in the three header lines", "[\n\x01\x02[x]\n+\n[.]\na:b\n"},
      {"a group name of 100 bytes", HEADER + "[./" + std::string(98, 'g') + "]\na:b\n"},
      {"a line of 1,000 bytes", HEADER + "[.]\na:" + std::string(997, 'v') + "\n"},
      {"1,000 entries, comments and groups", HEADER + repeat("a:b\n;c\n[.]\n", 333) + "a:b\n"},
  };
  TempDir d;
  for (const auto &c : cases) {
    EXPECT_TRUE(readable(c.bytes)) << c.name;
    EXPECT_TRUE(toolkit_survives(c.bytes, d)) << c.name;
  }

  // A file of exactly 256 KiB is taken, one byte more is not.
  std::string full = HEADER + "[.]\na:b\n";
  while (full.size() + 82 <= 256 * 1024) full += "+" + std::string(80, 'v') + "\n";
  full += "+" + std::string(256 * 1024 - full.size() - 2, 'v') + "\n";
  ASSERT_EQ(full.size(), 256u * 1024);
  EXPECT_TRUE(readable(full));
  EXPECT_FALSE(readable(full + "v"));
}

TEST(StoreCheck, WhateverItAcceptsTheToolkitReadsAndWritesBack)
{
  // Files made of the lines that trouble the reader, at random; every
  // truncation of a store the toolkit wrote, as a crash at exit leaves it.
  const std::vector<std::string> lines = {"[.]",
                                          "[",
                                          "[x]",
                                          "[..]",
                                          "[./a]",
                                          "[./" + std::string(130, 'g') + "]",
                                          "[.",
                                          "[./a/b]",
                                          ";c",
                                          "#c",
                                          "+v",
                                          "+",
                                          "+\\",
                                          "+303",
                                          "a:b",
                                          "nom",
                                          ":",
                                          "a:\\",
                                          "a:\\30",
                                          "a:\\303\\251",
                                          "a:x\\\\",
                                          "",
                                          "\r",
                                          "a:b\rc",
                                          std::string(1100, 'v'),
                                          "\x01\xff",
                                          std::string(1, '\0'),
                                          "Division/precedent_fichier:/film",
                                          "Division/precedent_fichier",
                                          ";Division/precedent_fichier"};
  std::vector<std::string> files;
  std::mt19937 random(1);
  for (int i = 0; i < 1500; i++) {
    std::string file = random() % 4 ? HEADER : "";
    for (int n = 1 + random() % 8; n > 0; n--) file += lines[random() % lines.size()] + "\n";
    if (random() % 3 == 0) file.pop_back();
    files.push_back(file);
  }
  const std::string store =
      toolkit_store({longest_odd_path().substr(0, 400), "/sortie/é\n", "", "/x\\y"});
  for (size_t n = 0; n <= store.size(); n++) files.push_back(store.substr(0, n));

  std::vector<std::string> accepted;
  for (const std::string &file : files)
    if (readable(file)) accepted.push_back(file);
  TempDir d;
  const long failure = first_toolkit_failure(accepted, d);
  EXPECT_EQ(failure, -1) << "accepted, but the toolkit fails on:\n"
                         << accepted[failure < 0 ? 0 : (size_t)failure];
  // Both sides were reached.
  EXPECT_GT(accepted.size(), 300u);
  EXPECT_GT(files.size() - accepted.size(), 300u);
}

TEST(StoreCheck, TheFileCheckedIsTheOneTheToolkitKeeps)
{
  const std::string home_before = getenv("HOME");
  for (const char *ending : {"", "/"}) {
    TempDir home;
    setenv("HOME", (home.path + ending).c_str(), 1);
    {
      Fl_Preferences store(Fl_Preferences::USER, "Talvenor", "Morcelix");
      store.set("a", "b");
    }
    // The toolkit adds no second slash to a HOME that ends with one.
    EXPECT_EQ(std::string(store_path()), home.path + "/.fltk/Talvenor/Morcelix.prefs");
    EXPECT_TRUE(file_exists(store_path())) << "HOME ending with '" << ending << "'";
    EXPECT_EQ(std::string(store_folder()) + "/Morcelix.prefs", store_path());
  }
  unsetenv("HOME");
  EXPECT_STREQ(store_path(), "/etc/fltk/Talvenor/Morcelix.prefs");
  setenv("HOME", home_before.c_str(), 1);
}
