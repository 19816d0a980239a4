// The recovery files in the program: the split writes them as the window's
// choice asks (and the par2 tool accepts them), the join and the repair
// rebuild lost or damaged pieces from them (ours or the tool's), too few
// slices write nothing, and every clean-up takes them with the pieces.
#include "engine_support.h"
#include "morcel/engine/recovery.h"
#include "morcel/operations/join.h"
#include "morcel/operations/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace engine;

namespace {

enum { AUCUN = 0, UNE = 1, DEUX = 2, CINQ_POURCENT = 3, DIX_POURCENT = 4 };

int par2(const std::string &folder, const std::string &action)
{
  return shell("cd '" + folder + "' && par2 " + action + " -q -q film.avi.par2 >/dev/null 2>&1");
}

std::string question(const std::vector<std::string> &lines, const char *end)
{
  std::string list;
  for (const std::string &l : lines) list += l + "\n";
  return "Des divisions manquent ou sont endommagées:\n\n" + list +
         "\nLes fichiers de réparation permettent de les refaire. " + end;
}

class Recovery : public testing::Test {
protected:
  TempDir dir;
  const std::string out = dir / "out";
  const std::string rebuilt = dir / "rebuilt";
  std::string source;

  void SetUp() override
  {
    start_program();
    make_dir(out);
    make_dir(rebuilt);
    source = out + "/film.avi";
  }
  std::string piece(int k) const { return out + "/" + piece_names("film.avi", k).back(); }

  // Splits bytes into pieces of size S with the window's recovery choice.
  void split(const std::string &bytes, int64_t S, int choice, std::deque<int> answers = {1})
  {
    write_file(source, bytes);
    use_typed_size(std::to_string(S), OCTET);
    I->choice_reparation->value(choice);
    choose(source, out, false);
    fake_nice::reset();
    fake_nice::answers = std::move(answers);
    press();
  }
  std::vector<std::string> recovery_files() const
  {
    std::vector<std::string> found;
    for (const std::string &name : list_dir(out))
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".par2") == 0) found.push_back(name);
    return found;
  }
  // Joins the set into rebuilt with the answers given.
  void join(std::deque<int> answers)
  {
    choose(piece(1), rebuilt, true);
    fake_nice::reset();
    fake_nice::answers = std::move(answers);
    press();
  }
};

}  // namespace

TEST(RecoveryChoice, ThePiecesEachChoiceRebuilds)
{
  struct Case {
    RecoveryChoice choice;
    int count, pieces;
  } cases[] = {
      {{0, 0}, 10, 0},   {{1, 0}, 2, 1},     {{2, 0}, 2, 2},     {{2, 0}, 999, 2},
      {{5, 0}, 3, 3},    {{0, 5}, 2, 1},     {{0, 5}, 20, 1},    {{0, 5}, 21, 2},
      {{0, 5}, 743, 38}, {{0, 10}, 999, 100}, {{0, 10}, 11, 2},  {{0, 100}, 7, 7},
  };
  for (const Case &c : cases)
    EXPECT_EQ(recovery_pieces(c.choice, c.count), c.pieces)
        << c.choice.pieces << " pieces, " << c.choice.percent << " %, of " << c.count;
}

// Every choice of the window, over the sets whose slices are hardest to
// get right: the tool accepts what the split wrote, and the names are
// those of the pieces the choice rebuilds.
TEST_F(Recovery, EachChoiceWritesRecoveryFilesTheToolAccepts)
{
  struct Case {
    const char *what;
    int64_t length, S;
  } sets[] = {
      {"1 byte short of a slice", 4 * 1001 - 1, 1001},
      {"exact multiples", 4 * 1000, 1000},
      {"2 pieces", 1500, 1000},
      {"999 pieces", 998 * 7 + 3, 7},
      {"a last piece of 1 byte", 3 * 1003 + 1, 1003},
  };
  for (const Case &set : sets)
    for (int choice : {AUCUN, UNE, DEUX, CINQ_POURCENT, DIX_POURCENT}) {
      SCOPED_TRACE(std::string(set.what) + ", choice " + reparation[choice].label);
      for (const std::string &name : list_dir(out)) unlink((out + "/" + name).c_str());
      const std::string bytes = pattern_bytes((size_t)set.length);
      split(bytes, set.S, choice);
      const int n = (int)((set.length + set.S - 1) / set.S);
      ASSERT_EQ(fake_nice::boxes.back().kind, "message");
      RecoveryChoice asked;
      asked.pieces = reparation[choice].pieces;
      asked.percent = reparation[choice].percent;
      const int k = recovery_pieces(asked, n);
      std::vector<std::string> expected;
      if (k) expected = recovery::recovery_names("film.avi", (uint32_t)k);
      std::vector<std::string> found = recovery_files();
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(found, expected);
      if (k) {
        EXPECT_EQ(par2(out, "verify"), 0);
      }
    }
}

// Any k lost or damaged pieces, k as chosen, the first and the last among
// them: the join asks, rebuilds the file byte for byte and leaves the
// pieces as they were; the tool repairs the same set.
TEST_F(Recovery, TheJoinRebuildsLostOrDamagedPieces)
{
  struct Case {
    const char *what;
    int choice;
    std::vector<int> lost, damaged;
  } cases[] = {
      {"the first lost", UNE, {1}, {}},
      {"the last lost", UNE, {5}, {}},
      {"a middle one damaged", UNE, {}, {3}},
      {"two lost", DEUX, {2, 5}, {}},
      {"one lost, one damaged", DEUX, {4}, {1}},
  };
  const std::string bytes = pattern_bytes(4 * 1000 + 17);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &name : list_dir(out)) unlink((out + "/" + name).c_str());
    for (const std::string &name : list_dir(rebuilt)) unlink((rebuilt + "/" + name).c_str());
    split(bytes, 1000, c.choice);
    unlink(source.c_str());
    const std::string copy = dir / "copy";
    ASSERT_EQ(shell("rm -rf '" + copy + "' && cp -a '" + out + "' '" + copy + "'"), 0);
    std::vector<std::string> named;
    for (int k = 1; k <= 5; k++) {
      const bool lost = std::count(c.lost.begin(), c.lost.end(), k) > 0;
      const bool damaged = std::count(c.damaged.begin(), c.damaged.end(), k) > 0;
      if (lost) {
        ASSERT_EQ(unlink(piece(k).c_str()), 0);
      }
      if (damaged) {
        std::string p = read_file(piece(k));
        p[p.size() / 2] ^= 0x5a;
        write_file(piece(k), p);
      }
      if (lost || damaged) named.push_back("\"" + piece(k) + (lost ? "\" (manquante)" : "\" (endommagée)"));
    }
    const std::vector<std::string> before = list_dir(out);
    std::vector<std::string> contents;
    for (const std::string &name : before) contents.push_back(read_file(out + "/" + name));
    join({1, 1, 0});
    ASSERT_FALSE(fake_nice::boxes.empty());
    EXPECT_EQ(fake_nice::boxes[0], ask(question(named, "Réparer et rassembler?")));
    EXPECT_TRUE(read_file(rebuilt + "/film.avi") == bytes);
    EXPECT_EQ(list_dir(rebuilt), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(list_dir(out), before);
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_TRUE(read_file(out + "/" + before[i]) == contents[i]) << before[i];

    // The tool repairs what it was given.
    for (int k : c.lost) unlink((copy + "/" + piece_names("film.avi", k).back()).c_str());
    for (int k : c.damaged) write_file(copy + "/" + piece_names("film.avi", k).back(),
                                       read_file(piece(k)));
    EXPECT_EQ(par2(copy, "repair"), 0);
    EXPECT_EQ(shell("cd '" + copy + "' && cat film.avi.m00[1-5] | cmp -s - '" + rebuilt + "/film.avi'"), 0);
  }
}

// Recovery files the tool made, of a slice size and volumes of its own.
TEST_F(Recovery, TheJoinAndTheRepairUseTheToolsRecoveryFiles)
{
  const std::string bytes = pattern_bytes(6 * 4000 + 5);
  split(bytes, 4000, AUCUN);
  unlink(source.c_str());
  ASSERT_EQ(shell("cd '" + out + "' && par2 create -q -q -s1000 -c9 -n3 film.avi.par2 film.avi.m0* >/dev/null"), 0);
  ASSERT_EQ(unlink(piece(6).c_str()), 0);
  join({1, 1, 0});
  EXPECT_TRUE(read_file(rebuilt + "/film.avi") == bytes);
  EXPECT_FALSE(exists(piece(6).c_str()));

  // The repair in place: the lost piece back under its name.
  {
    struct Yes : Observer {
      std::vector<std::string> said;
      bool question(const std::string &text, bool) override { said.push_back(text); return true; }
      void information(const std::string &text) override { said.push_back(text); }
      void warning(const std::string &text) override { said.push_back("! " + text); }
      void begin(int64_t, bool) override {}
      void progress(int, int, const char *) override {}
      void copied(int64_t) override {}
      void keep_progress_shown() override {}
      void end() override {}
      bool stop_requested() override { return false; }
      void past_stopping() override {}
      void waiting() override {}
    } yes;
    EXPECT_EQ(repair_set(piece(1).c_str(), yes), Outcome::done);
    ASSERT_FALSE(yes.said.empty());
    EXPECT_EQ(yes.said.back(), "Les 1 divisions manquantes ou endommagées ont été refaites avec succès!");
    EXPECT_TRUE(read_file(piece(6)) == bytes.substr(5 * 4000, 4000));
    EXPECT_EQ(par2(out, "verify"), 0);
    EXPECT_TRUE(hidden_files(out).empty());
  }
}

// One slice short: the warning says how many pieces are missing and how
// many could be rebuilt, and nothing is written.
TEST_F(Recovery, TooFewSlicesWarnAndWriteNothing)
{
  const std::string bytes = pattern_bytes(5 * 1000);
  split(bytes, 1000, DEUX);
  unlink(source.c_str());
  for (int k : {2, 3, 4}) ASSERT_EQ(unlink(piece(k).c_str()), 0);
  join({1, 1, 1});
  const std::string list = "\"" + piece(2) + "\" (manquante)\n\"" + piece(3) + "\" (manquante)\n\"" +
                           piece(4) + "\" (manquante)\n";
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Des divisions manquent ou sont endommagées:\n\n" + list +
                                   "\nDivisions à refaire: 3. Les fichiers de réparation ne "
                                   "permettent d'en refaire que 2.\n\nIl faut toutes les "
                                   "divisions pour rassembler le fichier...")});
  EXPECT_TRUE(list_dir(rebuilt).empty());
}

// A split that fails once its recovery files are on the disk (the folder's
// last flush) leaves none of them, as none of its pieces.
TEST_F(Recovery, AFailureAfterTheRecoveryFilesLeavesNone)
{
  hooks.sync_descriptor = [](int fd) -> int {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EIO;
      return -1;
    }
    return fsync(fd);
  };
  split(pattern_bytes(3500), 1000, DEUX);
  EXPECT_EQ(fake_nice::boxes.back().kind, "alert");
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
}

// Old recovery files go with the old pieces, ours or another tool's; other
// names are left.
TEST_F(Recovery, OldRecoveryFilesGoWithTheOldPieces)
{
  write_file(piece(1), "old");
  for (const char *name : {"film.avi.par2", "film.avi.vol00+01.par2", "film.avi.vol3+17.par2"})
    write_file(out + "/" + name, "old");
  for (const char *name : {"film.avi.volx+1.par2", "film.avi.vol1+.par2", "other.par2", "film.avi.par2.txt"})
    write_file(out + "/" + name, "kept");
  split(pattern_bytes(2500), 1000, AUCUN, {1, 1});
  std::vector<std::string> expected = {"film.avi", "film.avi.m001", "film.avi.m002", "film.avi.m003",
                                       "film.avi.par2.txt", "film.avi.sha256", "film.avi.vol1+.par2",
                                       "film.avi.volx+1.par2", "other.par2"};
  EXPECT_EQ(list_dir(out), expected);
}

// The offer after a join takes the recovery files with the pieces.
TEST_F(Recovery, TheDeleteOfferRemovesThemWithThePieces)
{
  split(pattern_bytes(2500), 1000, UNE);
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes[fake_nice::boxes.size() - 2],
            ask("voulez vous supprimer les fichiers des divisions de m001 à m003,\nleur fichier "
                "de sommes de contrôle et leurs fichiers de réparation?"));
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
}
