// The split and the join as functions, without the window: a scripted
// observer answers their questions and records what they say and show. No
// display is opened (the test runs with none), and every case shares one
// process, as a program that calls them would.
#include "morcel/engine/hooks.h"
#include "morcel/operations/join.h"
#include "morcel/operations/split.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <sys/mount.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the operation said, asked and showed, in order; the answers to its
// questions from a script (no answer left: no).
class ScriptedObserver : public Observer {
public:
  std::deque<bool> answers;
  std::vector<std::string> said;  // "ask: ...", "ask_default_no: ...", "message: ...", "alert: ..."
  int begun = 0, ended = 0;
  int progress_updates = 0;
  int64_t last_copied = -1;
  int last_overall = -1;
  // Asks to stop once that many bytes are copied (-1: never).
  int64_t stop_after = -1;
  bool past_stopping_seen = false;

  bool question(const std::string &text, bool default_no) override
  {
    said.push_back(std::string(default_no ? "ask_default_no: " : "ask: ") + text);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  void information(const std::string &text) override { said.push_back("message: " + text); }
  void warning(const std::string &text) override { said.push_back("alert: " + text); }
  void begin(int64_t, bool) override { begun++; }
  void progress(int overall, int, const char *) override
  {
    progress_updates++;
    if (overall >= 0) last_overall = overall;
  }
  void copied(int64_t bytes) override { last_copied = bytes; }
  void keep_progress_shown() override {}
  void end() override { ended++; }
  bool stop_requested() override { return stop_after >= 0 && last_copied >= stop_after; }
  void past_stopping() override { past_stopping_seen = true; }
  void waiting() override {}
};

int no_sync(int) { return 0; }

class Operations : public testing::Test {
protected:
  TempDir dir;
  const std::string src = dir / "src";
  const std::string out = dir / "out";
  const std::string source = src + "/film.avi";
  const std::string bytes = pattern_bytes(250000 - 7, 11);
  ScriptedObserver observer;

  void SetUp() override
  {
    ASSERT_EQ(getenv("DISPLAY"), nullptr) << "these tests run without a display";
    hooks.sync_descriptor = no_sync;
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    write_file(source, bytes);
  }
  void TearDown() override { hooks.sync_descriptor = fsync; }

  std::string split_message(int n) const
  {
    return "message: La division du fichier\n\n\"" + source + "\"\n\nen " + std::to_string(n) +
           " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des divisions sont "
           "dans \"" + out + "/film.avi.sha256\".";
  }
};

}  // namespace

// The pieces are GNU split's, their checksum file is sha256sum's, and the
// join gives back the file, each saying what it did in the window's words.
TEST_F(Operations, ASplitAndAJoinRoundTripThroughTheObserver)
{
  observer.answers = {true};
  ASSERT_EQ(split_file(source.c_str(), out.c_str(), 100000, observer), Outcome::done);
  EXPECT_EQ(observer.said,
            (std::vector<std::string>{"ask: Vous êtes sur le point de diviser le fichier:\n\n\"" +
                                          source + "\"\n\nEn 3 parties... Continuer?",
                                      split_message(3)}));
  EXPECT_EQ(observer.begun, 1);
  EXPECT_EQ(observer.ended, 1);
  EXPECT_EQ(observer.last_overall, 100);
  EXPECT_EQ(observer.last_copied, (int64_t)bytes.size());
  EXPECT_TRUE(observer.past_stopping_seen);
  EXPECT_EQ(shell("cd '" + src + "' && split -b 100000 -a 3 -d --numeric-suffixes=1 film.avi "
                  "film.avi.m && for p in film.avi.m0*; do cmp -s $p '" + out + "'/$p || exit 1; "
                  "done && cd '" + out + "' && sha256sum --quiet --strict -c film.avi.sha256"),
            0);

  const std::string rebuilt = dir / "rebuilt";
  ASSERT_EQ(mkdir(rebuilt.c_str(), 0755), 0);
  ScriptedObserver joining;
  joining.answers = {true, false};
  ASSERT_EQ(join_set((out + "/film.avi.m001").c_str(), rebuilt.c_str(), joining), Outcome::done);
  ASSERT_EQ(joining.said.size(), 3u);
  EXPECT_EQ(joining.said[1], "message: L'opération de rassemblement finie avec succès!\n\nLes 3 "
                             "divisions ont été vérifiées avec leurs sommes de contrôle SHA-256.");
  EXPECT_EQ(joining.said[2], "ask: voulez vous supprimer les fichiers des divisions de m001 à "
                             "m003\net leur fichier de sommes de contrôle?");
  EXPECT_TRUE(read_file(rebuilt + "/film.avi") == bytes);
  EXPECT_EQ(list_dir(out).size(), 4u) << "the pieces stay";
}

// How each operation ends, for a caller that must tell (a script's exit
// status): a no, a refusal, a stop.
TEST_F(Operations, TheOutcomeSaysHowItEnded)
{
  EXPECT_EQ(split_file(source.c_str(), out.c_str(), 100000, observer), Outcome::declined);
  EXPECT_EQ(list_dir(out), std::vector<std::string>{});

  ScriptedObserver refused;
  EXPECT_EQ(split_file((src + "/none").c_str(), out.c_str(), 100000, refused), Outcome::failed);
  EXPECT_EQ(refused.said, std::vector<std::string>{"alert: Erreur, le programme ne peux ouvrir "
                                                   "le fichier \"" + src +
                                                   "/none\" en lecture...\n"});

  ScriptedObserver stopping;
  stopping.answers = {true};
  stopping.stop_after = 150000;
  EXPECT_EQ(split_file(source.c_str(), out.c_str(), 100000, stopping), Outcome::stopped);
  EXPECT_EQ(stopping.said.back(), "message: La division a été arrêtée: aucun fichier n'a été "
                                  "laissé.");
  EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << "nothing of the run";
  EXPECT_EQ(stopping.ended, 1);
}

// A join stopped part way leaves the file at the rebuilt name as it was.
TEST_F(Operations, AStoppedJoinLeavesTheOldFile)
{
  ASSERT_EQ(shell("cd '" + src + "' && split -b 50000 -a 3 -d --numeric-suffixes=1 film.avi "
                  "film.avi.m"),
            0);
  write_file(out + "/film.avi", "the old file");
  observer.answers = {true};
  observer.stop_after = 120000;
  EXPECT_EQ(join_set((src + "/film.avi.m001").c_str(), out.c_str(), observer), Outcome::stopped);
  EXPECT_EQ(observer.said.back(), "message: Le rassemblement a été arrêté: aucun fichier n'a été "
                                  "laissé.");
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(read_file(out + "/film.avi"), "the old file");
}

// Past its first 64 Mio a split of pieces of 1 Mio or more copies the next
// ones side by side, each on a thread of its own: the pieces and their
// checksum file are still GNU split's and sha256sum's, the bars end at
// 100 %, and the join gives the file back.
TEST_F(Operations, PiecesCopiedSideBySideAreStillGnuSplitsPieces)
{
  const int64_t S = 1 << 20;
  const std::string big = pattern_bytes((size_t)(83 * S + 4321), 12);
  write_file(source, big);
  observer.answers = {true};
  ASSERT_EQ(split_file(source.c_str(), out.c_str(), S, observer), Outcome::done);
  EXPECT_EQ(observer.said.back(), split_message(84));
  EXPECT_EQ(observer.last_overall, 100);
  EXPECT_EQ(observer.last_copied, (int64_t)big.size());
  EXPECT_EQ(shell("cd '" + src + "' && split -b " + std::to_string(S) +
                  " -a 3 -d --numeric-suffixes=1 film.avi film.avi.m && for p in film.avi.m0*; "
                  "do cmp -s $p '" + out + "'/$p || exit 1; done && cd '" + out +
                  "' && sha256sum --quiet --strict -c film.avi.sha256"),
            0);
  EXPECT_EQ(list_dir(out).size(), 85u);
  const std::string rebuilt = dir / "rebuilt";
  ASSERT_EQ(mkdir(rebuilt.c_str(), 0755), 0);
  ScriptedObserver joining;
  joining.answers = {true, false};
  ASSERT_EQ(join_set((out + "/film.avi.m001").c_str(), rebuilt.c_str(), joining), Outcome::done);
  EXPECT_TRUE(read_file(rebuilt + "/film.avi") == big);
}

// A stop and a full disk while pieces are copied side by side: the stop's
// line or the write's warning for one of those pieces, and nothing of the
// run left.
TEST_F(Operations, PiecesCopiedSideBySideStopAndFailAsOneAtATime)
{
  const int64_t S = 1 << 20;
  write_file(source, pattern_bytes((size_t)(90 * S), 13));
  const std::string small = dir / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  // A tmpfs of this process's own mounts, gone with it.
  if (!private_mounts() || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=70m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  const struct Case {
    const char *what;
    std::string folder;
    int64_t stop_after;
    int answers;  // the questions answered yes
  } cases[] = {
      {"stopped", out, 70 * S, 1},
      {"a full disk", small, -1, 2},  // the split, and the room it may not have
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedObserver o;
    o.answers.assign((size_t)c.answers, true);
    o.stop_after = c.stop_after;
    const Outcome outcome = split_file(source.c_str(), c.folder.c_str(), S, o);
    const std::string last = o.said.empty() ? "" : o.said.back();
    if (c.stop_after >= 0) {
      EXPECT_EQ(outcome, Outcome::stopped);
      EXPECT_EQ(last, "message: La division a été arrêtée: aucun fichier n'a été laissé.");
    } else {
      EXPECT_EQ(outcome, Outcome::failed);
      const std::string start = "alert: Erreur dans l'écriture dans le fichier \"" + c.folder +
                                "/film.avi.m0";
      EXPECT_EQ(last.substr(0, start.size()), start) << last;
      EXPECT_NE(last.find("\"...\nPeu être pas assez d'espace?\nOu disque protégé en écriture?..."),
                std::string::npos)
          << last;
    }
    EXPECT_EQ(list_dir(c.folder), std::vector<std::string>{}) << "nothing of the run";
    EXPECT_EQ(o.ended, 1);
  }
  umount(small.c_str());
}

// A check reads the set as the join does: a .crc file that gives the
// rebuilt file another size finds the set damaged, as the join refuses it.
TEST_F(Operations, ACheckFindsTheSizeACrcFileGives)
{
  ASSERT_EQ(shell("cd '" + src + "' && split -b 100000 -d -a 3 --numeric-suffixes=1 film.avi "
                  "film.avi. && rm film.avi"),
            0);
  write_file(src + "/film.avi.crc", "filename=film.avi\nsize=12\ncrc32=00000000\n");
  EXPECT_EQ(check_set((src + "/film.avi.001").c_str(), observer), Outcome::failed);
  EXPECT_EQ(observer.said,
            std::vector<std::string>{"alert: Les divisions font " + std::to_string(bytes.size()) +
                                     " octets en tout, alors que \"" + src +
                                     "/film.avi.crc\" donne au fichier rassemblé 12 octets.\n\n"
                                     "Le fichier rassemblé serait incomplet ou corrompu: le "
                                     "programme ne peux rassembler ces divisions..."});
}
