// The remembered paths: what each run leaves in the store, what the next
// run offers, and that odd paths come back byte for byte.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/app/config.h"
#include "morcel/app/startup.h"
#include "morcel/app/store_check.h"
#include "morcel/ui/fields.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/remembered.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <FL/Fl_Preferences.H>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the store holds, in the order the tests write it in braces: file and folder for splitting,
// then file and folder for joining. {film, out, piece, rebuilt} therefore reads as two pairs, and
// swapping members here would silently change the meaning of each expected value below.
struct Entries {
  std::string fichier, chemin, fichier2, chemin2;
  bool operator==(const Entries &o) const
  {
    return fichier == o.fichier && chemin == o.chemin && fichier2 == o.fichier2 &&
           chemin2 == o.chemin2;
  }
};

// Lets GoogleTest print the four paths when a comparison fails. It has to stay in the namespace of
// Entries, where the lookup from inside GoogleTest finds it.
std::ostream &operator<<(std::ostream &os, const Entries &e)
{
  return os << "{\"" << e.fichier << "\", \"" << e.chemin << "\", \"" << e.fichier2 << "\", \""
            << e.chemin2 << "\"}";
}

// Tells an entry that was never written from one written empty. A run that loaded the store leaves
// "" for a mode it did not use, while a save made without loading leaves the entry out.
const char *const ABSENT = "<absent>";

// The four entries as the store holds them now.
Entries stored()
{
  // Opened anew at each call, so the values come from the file as the last run left it, not from
  // an object kept in memory.
  Fl_Preferences store(Fl_Preferences::USER, "Talvenor", "Morcelix");
  // FLTK gives back an allocated copy, of the default too, which the caller must free. As the
  // default is not null, text can go straight into a std::string.
  auto get = [&store](const char *entry) {
    char *text = nullptr;
    store.get(entry, text, ABSENT);
    std::string value = text;
    free(text);
    return value;
  };
  return {get("Division/precedent_fichier"), get("Division/precedent_chemin"),
          get("Rassemblement/precedent_fichier"), get("Rassemblement/precedent_chemin")};
}

// Has to match the vendor and application names that stored() opens: otherwise a test would damage
// one file and read back another.
std::string store_file() { return test_home() + "/.fltk/Talvenor/Morcelix.prefs"; }

std::string backup_file() { return store_file() + ".bak"; }
// The backups after the first: Morcelix.prefs.bak.1, .bak.2...
std::string backup_file(int n) { return backup_file() + "." + std::to_string(n); }

// The backups sit in the same folder as the store, so removing the whole tree clears them too and
// the next case starts from the first backup name.
void forget_store() { shell("rm -rf '" + test_home() + "/.fltk'"); }

// A store folder with nothing in it yet.
void empty_store_folder()
{
  // The folder must exist before a test puts something at the store's name itself: a plain mkdir,
  // mkfifo or ln does not create the parents.
  forget_store();
  shell("mkdir -p '" + test_home() + "/.fltk/Talvenor'");
}

// What sits at a name, without following a link.
std::string kind(const std::string &path)
{
  struct stat st;
  // lstat looks at the name alone, so a link to itself is still a "link", and nothing is opened
  // that could block, as a FIFO would. Any failure counts as "nothing".
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "FIFO";
  if (S_ISLNK(st.st_mode)) return "link";
  return "other";
}

// What the user does during a run.
using Action = std::function<void()>;

// Builds a step to be run later, in the child. The path is captured by value because the step
// outlives the argument, and the answer is queued before the click because the callback asks for
// it at once.
Action choose_file(const std::string &path)
{
  return [path] {
    fake_nice::chooser_results.push_back(path);
    btn_browse_file_click(nullptr);
  };
}

Action choose_dir(const std::string &path)
{
  return [path] {
    fake_nice::chooser_results.push_back(path);
    btn_browse_dir_click(nullptr);
  };
}

// As a click: the button flips, then its callback runs.
Action switch_mode()
{
  return [] {
    I->check_rassembler->value(!I->check_rassembler->value());
    rassembler_click(nullptr);
  };
}

// One run: the command line first, then the steps. {{iso}, {}} starts with a file named on the
// command line and does nothing more; {{}, {}} only starts and quits.
struct Session {
  std::vector<std::string> args;
  std::vector<Action> actions;
};

// What the run found in the store at start-up.
Action expect_loaded(const Entries &e)
{
  return [e] {
    // EXPECT_STREQ holds null and "" to be different, so expecting empty paths also checks that
    // the loading has set each of these to a real string.
    EXPECT_STREQ(cfg_precedent_fichier, e.fichier.c_str());
    EXPECT_STREQ(cfg_precedent_chemin, e.chemin.c_str());
    EXPECT_STREQ(cfg_precedent_fichier2, e.fichier2.c_str());
    EXPECT_STREQ(cfg_precedent_chemin2, e.chemin2.c_str());
  };
}

// One whole run in a child process: start-up, the actions, then the quit
// button, whose exit saves the store as the program does. A run that
// blocks is ended after 20 seconds, and fails.
void run_session(const Session &session)
{
  // Output still buffered at the fork would be copied into the child and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The signal's default action kills the child, so WIFEXITED is false in the parent and the run
    // is reported as failed instead of hanging the tests.
    alarm(20);
    fake_nice::reset();
    start_program(session.args);
    for (const Action &a : session.actions) a();
    // Failures recorded in the child stay in its own memory, so only the exit status can carry
    // them to the parent. Leaving here also skips the quit button and its save. The fork copies
    // failures already recorded by the parent, so after one of those the later runs of the same
    // test stop here too.
    if (::testing::Test::HasFailure()) _exit(3);
    btn_quitter_click(nullptr);
    _exit(4);  // not reached: the quit button ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 can only come from the quit button: 3 means that a check failed in the child, 4 that the
  // button returned. These assertions only leave run_session, so a test that must stop as well
  // wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the run failed or did not quit";
}

// Sets one of the remembered paths, which are malloc'ed strings owned by their global. A null
// value gives the state before loading, which the offers treat differently from "". The value must
// not point into the old string, since that is freed first.
void replace(char *&global, const char *value)
{
  free(global);
  global = value ? strdup(value) : nullptr;
}

}  // namespace

// Each case starts without a store, plays its runs one after the other on the same store, and
// compares only what the last one left. Choosing a file also sets the folder of that mode to the
// file's own, unless a folder is chosen after it.
TEST(RememberedPaths, EachSequenceOfRunsLeavesTheseEntries)
{
  TempDir d;
  shell("mkdir -p '" + (d / "sub") + "'");
  // The piece lies in a folder of its own, so a join folder taken from it (d/sub) cannot be
  // confused with a split folder taken from film or iso (d). Nothing is created at out, rebuilt or
  // missing.
  const std::string film = d / "film.avi", iso = d / "autre.iso", piece = d / "sub/film.avi.m001",
                    out = d / "out", rebuilt = d / "rebuilt", missing = d / "missing.avi",
                    other_piece = d / "x.m001";
  for (const std::string &f : {film, iso, piece, other_piece}) write_file(f, "some bytes");

  // A first run that fills all four entries.
  const Session full = {{}, {choose_file(film), choose_dir(out), switch_mode(),
                             choose_file(piece), choose_dir(rebuilt)}};
  const Entries full_entries = {film, out, piece, rebuilt};

  // For example, full leaves {film, out, piece, rebuilt}; a second run that chooses iso replaces
  // film by iso and out by iso's folder d.path, and leaves the join pair alone. The expected ""
  // are entries written empty, since stored() would show a missing one as "<absent>".
  const struct {
    const char *name;
    std::vector<Session> runs;
    Entries expected;
  } cases[] = {
      {"first run, file and folder in split mode",
       {{{}, {choose_file(film), choose_dir(out)}}},
       {film, out, "", ""}},
      {"a file alone gives its own folder", {{{}, {choose_file(film)}}}, {film, d.path, "", ""}},
      {"a run with nothing done writes back what it read",
       {{{}, {choose_file(film), choose_dir(out)}}, {{}, {}}},
       {film, out, "", ""}},
      {"split then join, quit in join mode", {full}, full_entries},
      {"join then back to split, quit in split mode",
       {{{}, {switch_mode(), choose_file(piece), switch_mode()}}},
       {"", "", piece, d / "sub"}},
      {"a later run replaces one path and keeps the others",
       {full, {{}, {choose_file(iso)}}},
       {iso, d.path, piece, rebuilt}},
      {"a later run in join mode replaces the join paths only",
       {full, {{}, {switch_mode(), choose_file(other_piece)}}},
       {film, out, other_piece, d.path}},
      {"a visit to join mode with nothing chosen clears nothing",
       {full, {{}, {switch_mode()}}},
       full_entries},
      {"there and back again clears nothing", {full, {{}, {switch_mode(), switch_mode()}}},
       full_entries},
      {"a command-line file is remembered for splitting", {full, {{iso}, {}}},
       {iso, d.path, piece, rebuilt}},
      {"a command-line first piece is remembered for joining", {full, {{other_piece}, {}}},
       {film, out, other_piece, d.path}},
      {"a missing command-line file changes nothing", {full, {{missing}, {}}}, full_entries},
      {"a missing command-line file, then a choice",
       {{{missing}, {choose_file(film)}}},
       {film, d.path, "", ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Outside the inner loop: the runs of one case must share a store, but two cases must not.
    forget_store();
    for (const Session &run : c.runs) run_session(run);
    EXPECT_EQ(stored(), c.expected);
  }
}

// Writes odd paths in a child, then starts the program in this process. The child's memory is gone
// by then, so what is read back can only have come through the file.
TEST(RememberedPaths, OddPathsComeBackExactlyAfterARestart)
{
  TempDir d;
  // Every byte the store must escape or could misread, and a path long
  // enough to be written over several lines of the store's file.
  const std::string odd = "dossier \"guillemets\" l'apostrophe \\back\\slash @at &amp %s "
                          "accentué éèàçôÿ\nnouvelle ligne\ttab\rcr #;:[]+=";
  const std::string folder = d / odd;
  std::string deep = folder;
  // The twelve levels add 182 bytes to the path: 15 for each of 0 to 9, 16 for 10 and 11, as é
  // takes two bytes in UTF-8.
  for (int i = 0; i < 12; i++) deep += "/niveau " + std::to_string(i) + " é\\@&";
  // The path holds both kinds of quote, so it cannot simply be pasted between quotes in a command.
  // The shell does not parse the value of "$ODD" again, so quotes, backslashes and line ends
  // arrive as they are. mkdir -p also makes the odd folder above, where the piece goes.
  setenv("ODD", deep.c_str(), 1);
  ASSERT_EQ(shell("mkdir -p \"$ODD\""), 0);
  const std::string file = deep + "/fichier ô \"1\"\n.avi";
  const std::string piece = folder + "/pièce\\ @& \n.avi.m001";
  write_file(file, "split me");
  write_file(piece, "join me");
  // Neither folder is created. Their last bytes, a space here and a backslash in the next, are
  // ones a store could trim or take for the start of an escape.
  const std::string out = "/sortie/é\"\\@&\n\t fin ";
  const std::string rebuilt = "/reconstruit/ligne\nligne\\";

  run_session({{}, {choose_file(file), choose_dir(out), switch_mode(), choose_file(piece),
                    choose_dir(rebuilt)}});
  ASSERT_TRUE(file_exists(store_file()));
  // The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(stored(), (Entries{file, out, piece, rebuilt}));

  // The restart: the next run reads them back and offers them.
  start_program();
  EXPECT_STREQ(cfg_precedent_fichier, file.c_str());
  EXPECT_STREQ(cfg_precedent_chemin, out.c_str());
  EXPECT_STREQ(cfg_precedent_fichier2, piece.c_str());
  EXPECT_STREQ(cfg_precedent_chemin2, rebuilt.c_str());
  fake_nice::reset();
  // Both choosers are closed without a choice: what counts is the path each was opened on,
  // recorded in chooser_calls.
  fake_nice::chooser_results = {std::nullopt, std::nullopt};
  btn_browse_file_click(nullptr);
  btn_browse_dir_click(nullptr);
  ASSERT_EQ(fake_nice::chooser_calls.size(), 2u);
  EXPECT_EQ(fake_nice::chooser_calls[0].initial, file);
  EXPECT_EQ(fake_nice::chooser_calls[1].initial, out);
}

// Fills both modes in one run, then looks at what the next run's choosers open on before anything
// has been chosen in it.
TEST(RememberedPaths, TheNextRunOffersTheLastPathsOfEachMode)
{
  TempDir d;
  const std::string film = d / "film.avi", piece = d / "film.avi.m001";
  write_file(film, "film");
  write_file(piece, "piece");
  run_session({{}, {choose_file(film), choose_dir("/out"), switch_mode(), choose_file(piece),
                    choose_dir("/rebuilt")}});

  start_program();
  fake_nice::reset();
  fake_nice::chooser_results = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  btn_browse_file_click(nullptr);
  btn_browse_dir_click(nullptr);
  // The first call builds the step, the second runs it.
  switch_mode()();
  btn_browse_file_click(nullptr);
  btn_browse_dir_click(nullptr);
  ASSERT_EQ(fake_nice::chooser_calls.size(), 4u);
  EXPECT_EQ(fake_nice::chooser_calls[0].initial, film);
  EXPECT_EQ(fake_nice::chooser_calls[1].initial, "/out");
  EXPECT_EQ(fake_nice::chooser_calls[2].initial, piece);
  // The folder offer does not follow the mode: the split folder comes first.
  EXPECT_EQ(fake_nice::chooser_calls[3].initial, "/out");
}

// Sets the fields and globals by hand to test the order of the offers alone. A file offer is the
// field, else the path kept during this run, else the stored path of the current mode; an empty or
// null value passes to the next. The stored path of the other mode is not used: join mode with
// "/split" and "" offers "".
TEST(RememberedPaths, OffersFollowTheFieldThenTheOtherModeThenTheStore)
{
  start_program();
  const char *N = nullptr;
  const struct {
    bool join;
    const char *field, *precedent, *cfg, *cfg2, *offer;
  } files[] = {
      {false, "/shown", "/kept", "/split", "/join", "/shown"},
      {false, "", "/kept", "/split", "/join", "/kept"},
      {false, "", "", "/split", "/join", "/split"},
      {false, "", N, "/split", "/join", "/split"},
      {true, "", "", "/split", "/join", "/join"},
      {true, "", "", "/split", "", ""},
      {false, "", "", "", "/join", ""},
      {false, "", N, N, N, ""},  // before loading
      {true, "", N, N, N, ""},
  };
  for (const auto &c : files) {
    // Setting value() from code runs no FLTK callback, so the mode and the field change without
    // disturbing the remembered paths.
    I->check_rassembler->value(c.join);
    I->input_fichier->value(c.field);
    replace(precedent_fichier, c.precedent);
    replace(cfg_precedent_fichier, c.cfg);
    replace(cfg_precedent_fichier2, c.cfg2);
    // With nothing to offer the result must be "" and not null, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(get_precedent_fichier(), c.offer)
        << c.join << " " << c.field << " " << (c.precedent ? c.precedent : "null");
  }

  // Folders differ from files in the last step: the stored split folder comes first in both modes,
  // and the join folder is reached only if the split one is null, not if it is empty. So "" with
  // "/join" offers "", but null with "/join" offers "/join".
  const struct {
    bool join;
    const char *field, *precedent, *cfg, *cfg2, *offer;
  } folders[] = {
      {false, "/shown", "/kept", "/split", "/join", "/shown"},
      {true, "", "/kept", "/split", "/join", "/kept"},
      {false, "", "", "/split", "/join", "/split"},
      {true, "", "", "/split", "/join", "/split"},  // not the join folder
      {true, "", "", "", "/join", ""},              // an empty loaded value still counts
      {true, "", N, N, "/join", "/join"},
      {false, "", N, N, N, ""},
  };
  for (const auto &c : folders) {
    I->check_rassembler->value(c.join);
    I->input_chemin->value(c.field);
    replace(precedent_chemin, c.precedent);
    replace(cfg_precedent_chemin, c.cfg);
    replace(cfg_precedent_chemin2, c.cfg2);
    EXPECT_STREQ(get_precedent_chemin(), c.offer)
        << c.join << " " << c.field << " " << (c.precedent ? c.precedent : "null");
  }
}

// The path kept during the run comes before the stored one, even if it was chosen in the other
// mode. The store offers film for splitting, but after the visit to join mode the second chooser
// opens on the piece.
TEST(RememberedPaths, SplitModeWithAnEmptyFieldOffersThePieceOfTheVisitToJoinMode)
{
  TempDir d;
  const std::string film = d / "film.avi", piece = d / "other.m001";
  write_file(film, "film");
  write_file(piece, "piece");
  run_session({{}, {choose_file(film)}});

  start_program();
  fake_nice::reset();
  switch_mode()();
  fake_nice::chooser_results = {piece};
  btn_browse_file_click(nullptr);
  switch_mode()();
  fake_nice::chooser_results = {std::nullopt};
  btn_browse_file_click(nullptr);
  ASSERT_EQ(fake_nice::chooser_calls.size(), 2u);
  EXPECT_EQ(fake_nice::chooser_calls[1].initial, piece);
}

// A null path means not loaded, and must not be saved as empty. The child fills the store, then
// this process saves with its own paths still null.
TEST(RememberedPaths, NothingIsClearedWhenTheStoreWasNeverRead)
{
  TempDir d;
  const std::string film = d / "film.avi", piece = d / "film.avi.m001";
  write_file(film, "film");
  write_file(piece, "piece");
  run_session({{}, {choose_file(film), choose_dir("/out"), switch_mode(), choose_file(piece),
                    choose_dir("/rebuilt")}});
  const Entries before = {film, "/out", piece, "/rebuilt"};
  ASSERT_EQ(stored(), before);

  // The windows exist but the store was not read yet, as in an exit from
  // the start-up before the paths are loaded.
  I = new UserInterface();
  main_window = I->make_window();
  // The rest of the test means nothing if the paths were loaded, so it stops here in that case.
  ASSERT_EQ(cfg_precedent_fichier, nullptr);
  save_config();
  EXPECT_EQ(stored(), before);

  // What is on screen is still worth keeping.
  I->input_fichier->value("/new/film");
  save_config();
  // Only the file entry changes. The text was set from code, without the browse button, so no
  // folder was derived from it and "/out" stays.
  EXPECT_EQ(stored(), (Entries{"/new/film", "/out", piece, "/rebuilt"}));
}

// Saving needs both the interface and the main window. The two calls cover an exit before either
// exists and one between the two, and neither may create a store.
TEST(RememberedPaths, NoWindowsNoWrite)
{
  // A store left from before would make the checks below fail for the wrong reason.
  ASSERT_FALSE(file_exists(store_file()));
  save_config();
  EXPECT_FALSE(file_exists(store_file()));
  I = new UserInterface();
  save_config();  // the interface exists, the main window not yet
  EXPECT_FALSE(file_exists(store_file()));
}

// Damages the store before a run. The run must start with empty paths, move the damaged bytes to a
// backup name, and save a new store in their place at exit.
TEST(RememberedPaths, ADamagedStoreIsMovedAsideAndTheRunStartsWithEmptyPaths)
{
  TempDir d;
  const std::string film = d / "film.avi";
  write_file(film, "film");
  write_file(d / "é.avi", "film");
  // A store as the program writes it, to damage.
  forget_store();
  // The accented name is needed: é makes the store hold an octal escape, which one of the cases
  // cuts.
  ASSERT_NO_FATAL_FAILURE(run_session({{}, {choose_file(d / "é.avi"), choose_dir("/sortie/é")}}));
  const std::string sound = read_file(store_file());
  // \303 is the first byte of é in UTF-8. Cutting at escape + 3 keeps "\30", an escape that lacks
  // its last digit.
  const size_t escape = sound.find("\\303");
  ASSERT_NE(escape, std::string::npos);
  // The header of a group is three characters long. Adding 4 also skips its line end, so the lone
  // [ goes on a line of its own just below; adding 3 lets "[]" take the header's place.
  const size_t first_group = sound.find("[.]");
  ASSERT_NE(first_group, std::string::npos);

  const struct {
    const char *name;
    std::string bytes;
    bool older_backup;
  } cases[] = {
      {"the file that crashed every start", "\n\n\n[\n;", false},
      {"a lone [ line in the store",
       sound.substr(0, first_group + 4) + "[\n" + sound.substr(first_group + 4), true},
      {"a store cut inside an escape", sound.substr(0, escape + 3), false},
      {"a store whose group lost its name",
       sound.substr(0, first_group) + "[]" + sound.substr(first_group + 3), false},
      {"binary bytes", pattern_bytes(5000, 3), true},
      {"a line of 5,000 bytes", sound + "a:" + std::string(5000, 'v') + "\n", false},
      {"a huge file", std::string(10 << 20, 'x'), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    empty_store_folder();
    write_file(store_file(), c.bytes);
    if (c.older_backup) write_file(backup_file(), "une copie plus ancienne");
    ASSERT_NO_FATAL_FAILURE(
        run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
    // The user's bytes are kept whole, beside an older backup; the run
    // saved a sound store.
    const std::string backup = c.older_backup ? backup_file(1) : backup_file();
    EXPECT_EQ(kind(backup), "file");
    EXPECT_TRUE(read_file(backup) == c.bytes);  // not printed: up to 10 MiB
    if (c.older_backup) {
      EXPECT_EQ(read_file(backup_file()), "une copie plus ancienne");
    }
    // Only film was chosen, so the folder is film's own. The join entries are "" and not absent,
    // because the run had loaded its paths, though as empty ones.
    EXPECT_EQ(stored(), (Entries{film, d.path, "", ""}));
    const std::string now = read_file(store_file());
    EXPECT_TRUE(store_text_readable(now.data(), now.size()));
  }
}

// Each damaged store goes to the first free backup name, and every earlier
// backup stays as it was, whatever sits there.
TEST(RememberedPaths, DamagedStoresInARowKeepEveryBackup)
{
  TempDir d;
  const std::string film = d / "film.avi";
  write_file(film, "film");
  empty_store_folder();
  // The three differ so that each backup can be matched to the round that made it. Each run also
  // saves a sound store, which the next round overwrites with its own damage.
  const std::string damaged[] = {"\n\n\n[\n;", "\n\n\n[]\nx:1\n", "\n\n\n+x\n"};
  for (int n = 0; n < 3; n++) {
    SCOPED_TRACE(n);
    write_file(store_file(), damaged[n]);
    ASSERT_NO_FATAL_FAILURE(
        run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
    EXPECT_EQ(stored(), (Entries{film, d.path, "", ""}));
  }
  EXPECT_EQ(read_file(backup_file()), damaged[0]);
  EXPECT_EQ(read_file(backup_file(1)), damaged[1]);
  EXPECT_EQ(read_file(backup_file(2)), damaged[2]);

  // A free name before a taken one is the first free: taken names stay.
  unlink(backup_file(1).c_str());
  // From here .bak.1 is a folder, .bak is free and .bak.2 still holds the third store. The next
  // damaged store must therefore go to .bak, not after the highest number.
  ASSERT_EQ(mkdir(backup_file(1).c_str(), 0755), 0);
  unlink(backup_file().c_str());
  write_file(store_file(), damaged[0]);
  ASSERT_NO_FATAL_FAILURE(run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
  EXPECT_EQ(read_file(backup_file()), damaged[0]);
  EXPECT_EQ(kind(backup_file(1)), "folder");
  EXPECT_EQ(read_file(backup_file(2)), damaged[2]);
  EXPECT_EQ(kind(backup_file(3)), "nothing");
  // Now .bak, .bak.1 and .bak.2 are all taken, so this one goes to .bak.3.
  write_file(store_file(), damaged[1]);
  ASSERT_NO_FATAL_FAILURE(run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
  EXPECT_EQ(read_file(backup_file(3)), damaged[1]);
  EXPECT_EQ(kind(backup_file(1)), "folder");
}

// The store's name may lead to something that blocks when opened or has no end when read. If the
// program opened one of these, the child's alarm would turn the wait into a failure.
TEST(RememberedPaths, WhatIsNoFileAtTheStoresNameIsMovedAsideWhole)
{
  TempDir d;
  const std::string film = d / "film.avi";
  write_file(film, "film");
  mkfifo((d / "fifo").c_str(), 0644);
  const std::string store = store_file();
  const struct {
    const char *name;
    std::string make;
    // What must be found at the backup name. For a link this is the link itself, not its target.
    // The link to itself is relative, so once moved it leads to the new store beside it, and only
    // a check that does not follow links can recognise it.
    const char *kept_as;
  } cases[] = {
      {"a folder", "mkdir '" + store + "' && echo garde > '" + store + "/fichier'", "folder"},
      {"a FIFO, which blocks whoever opens it", "mkfifo '" + store + "'", "FIFO"},
      {"a link to a FIFO", "ln -s '" + (d / "fifo") + "' '" + store + "'", "link"},
      {"a link to a device", "ln -s /dev/zero '" + store + "'", "link"},
      {"a link to itself", "ln -s Morcelix.prefs '" + store + "'", "link"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    empty_store_folder();
    ASSERT_EQ(shell(c.make), 0);
    ASSERT_NO_FATAL_FAILURE(
        run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
    EXPECT_EQ(kind(backup_file()), c.kept_as);
    if (kind(backup_file()) == "folder") {
      EXPECT_EQ(read_file(backup_file() + "/fichier"), "garde\n");
    }
    EXPECT_EQ(kind(store), "file");
    EXPECT_EQ(stored(), (Entries{film, d.path, "", ""}));
  }
  // What a link led to is not touched.
  EXPECT_EQ(kind(d / "fifo"), "FIFO");
}

// A link is moved aside only if what it leads to is unfit. One that leads to a sound store, or to
// nothing yet, must stay a link after the save, with the data in its target.
TEST(RememberedPaths, AStoreReachedThroughALinkIsReadAndWrittenThroughIt)
{
  TempDir d;
  const std::string film = d / "film.avi", piece = d / "film.avi.m001";
  write_file(film, "film");
  write_file(piece, "piece");
  const std::string store = store_file(), elsewhere = d / "ailleurs.prefs";

  // A link to a file not made yet: the first save makes it.
  empty_store_folder();
  // The target does not exist at this point, so following the link finds nothing. That has to
  // count as a store not made yet, not as a damaged one.
  ASSERT_EQ(symlink(elsewhere.c_str(), store.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
  EXPECT_EQ(kind(store), "link");
  EXPECT_EQ(kind(elsewhere), "file");
  EXPECT_EQ(stored(), (Entries{film, d.path, "", ""}));

  // Then a link to that sound store: read and written as it is.
  ASSERT_NO_FATAL_FAILURE(run_session(
      {{}, {expect_loaded({film, d.path, "", ""}), switch_mode(), choose_file(piece)}}));
  EXPECT_EQ(kind(store), "link");
  EXPECT_EQ(stored(), (Entries{film, d.path, piece, d.path}));
  // Neither run found anything to move aside.
  EXPECT_EQ(kind(backup_file()), "nothing");
}

// With .bak and .bak.1 to .bak.999 all taken, no name is left for the store. The run then starts
// with empty paths and must not save at exit, although a file was chosen, since saving would
// destroy what it could not keep.
TEST(RememberedPaths, AStoreThatCannotBeMovedAsideIsLeftUnreadAndUnwritten)
{
  TempDir d;
  const std::string film = d / "film.avi";
  write_file(film, "film");
  const std::string store = store_file(), backup = backup_file();
  const std::string damaged = "\n\n\n[\n;";
  // Every backup name is taken (an earlier backup is never replaced), the
  // first by a folder or a file.
  const std::string others = "for n in $(seq 1 999); do echo garde > '" + backup + ".'$n; done";
  const struct {
    const char *name;
    std::string make;
  } cases[] = {
      {"a damaged file, and a folder of that name with something in it",
       "mkdir '" + backup + "' && echo garde > '" + backup + "/fichier' && printf '" +
           "\\n\\n\\n[\\n;' > '" + store + "' && " + others},
      {"a folder, and a file of that name", "mkdir '" + store + "' && echo garde > '" + store +
                                                "/fichier' && echo garde > '" + backup + "' && " +
                                                others},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    empty_store_folder();
    ASSERT_EQ(shell(c.make), 0);
    // The two kinds are joined in one string, "filefolder" in the first case and "folderfile" in
    // the second, so one comparison covers both names.
    const std::string before = kind(store) + kind(backup);
    ASSERT_NO_FATAL_FAILURE(
        run_session({{}, {expect_loaded({"", "", "", ""}), choose_file(film)}}));
    EXPECT_EQ(kind(store) + kind(backup), before);
    EXPECT_EQ(read_file(backup_file(999)), "garde\n");
    // The search for a free name ends at 999 and must not go on to a new number.
    EXPECT_EQ(kind(backup_file(1000)), "nothing");
    if (kind(store) == "file") {
      EXPECT_EQ(read_file(store), damaged);
    }
    // In each case one of the two names is a folder with a file in it; what is inside must have
    // survived too.
    const std::string folder = kind(store) == "folder" ? store : backup;
    EXPECT_EQ(read_file(folder + "/fichier"), "garde\n");
  }
}

// The store is sound at start-up and spoilt before the quit button, so the check made when loading
// is not enough: the save must check again. The paths loaded earlier are still in memory, so all
// four entries come back in the new store.
TEST(RememberedPaths, AStoreDamagedDuringTheRunIsMovedAsideAtExit)
{
  TempDir d;
  const std::string film = d / "film.avi", piece = d / "film.avi.m001";
  write_file(film, "film");
  write_file(piece, "piece");
  const Session full = {{},
                        {choose_file(film), choose_dir("/out"), switch_mode(), choose_file(piece),
                         choose_dir("/rebuilt")}};
  const Entries full_entries = {film, "/out", piece, "/rebuilt"};
  const std::string store = store_file();
  const struct {
    const char *name;
    Action damage;
    const char *kept_as;
  } cases[] = {
      {"garbage written over it", [store] { write_file(store, "\n\n\n[\n;"); }, "file"},
      {"a FIFO in its place",
       [store] { ASSERT_EQ(shell("rm '" + store + "' && mkfifo '" + store + "'"), 0); }, "FIFO"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    forget_store();
    ASSERT_NO_FATAL_FAILURE(run_session(full));
    // A sound store is left where it is.
    ASSERT_EQ(kind(backup_file()), "nothing");
    // The loaded paths are checked before the damage is done, to be sure that they were read from
    // the sound store.
    ASSERT_NO_FATAL_FAILURE(run_session({{}, {expect_loaded(full_entries), c.damage}}));
    EXPECT_EQ(kind(backup_file()), c.kept_as);
    EXPECT_EQ(stored(), full_entries);
  }
}

// A save can come before any load, and it must still look at the store and move a damaged one
// aside first.
TEST(RememberedPaths, SavingBeforeTheStoreWasReadChecksItToo)
{
  empty_store_folder();
  write_file(store_file(), "\n\n\n[\n;");
  // The windows exist but the store was not read, as in an exit from the
  // start-up before the paths are loaded.
  I = new UserInterface();
  main_window = I->make_window();
  I->input_fichier->value("/new/film");
  save_config();
  EXPECT_EQ(read_file(backup_file()), "\n\n\n[\n;");
  // The other three paths are null here, not empty, so they are left out of the new store:
  // "<absent>", where a run that had loaded its paths leaves "".
  EXPECT_EQ(stored(), (Entries{"/new/film", ABSENT, ABSENT, ABSENT}));
}
