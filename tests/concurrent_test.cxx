// What others do beside a run: a second instance of the program on the
// same set, and the pieces' folder renamed or replaced while a split
// writes. The run goes on in a child process held (SIGSTOP) at a flush to
// the disk, while the test acts; the boxes the child showed come back
// through a file.
#include "engine_support.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/wait.h>

using namespace engine;

namespace {

const int N = 12;
const int64_t S = 100000;

// The flush that holds the run, 1 for the first: a split's third has
// pieces 2 and 3 under their names, a join's first is the rebuilt file's.
int hold_at = 1;
std::atomic<int> flushes{0};
int holding_flush(int fd)
{
  if (++flushes == hold_at) raise(SIGSTOP);
  return fsync(fd);
}

std::string box_text(const Box &b)
{
  std::ostringstream s;
  s << b;
  return s.str();
}

// One run of the program in a child, held at a flush.
class HeldRun {
public:
  HeldRun(const std::string &boxes_file, int flush, const std::function<void()> &press_it)
      : boxes_file_(boxes_file)
  {
    pid_ = fork();
    if (pid_ == 0) {
      start_program();
      hold_at = flush;
      hooks.sync_descriptor = holding_flush;
      press_it();
      {
        std::ofstream f(boxes_file);
        for (const Box &b : fake_nice::boxes) f << box_text(b) << '\x1e';
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid_, &status, WUNTRACED);
    held_ = WIFSTOPPED(status);
  }
  ~HeldRun()
  {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }
  // Lets the run go on to its end; the boxes it showed.
  std::vector<std::string> finish()
  {
    kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the held run ended well";
    std::vector<std::string> shown;
    std::string all = file_exists(boxes_file_) ? read_file(boxes_file_) : "";
    for (size_t at = 0, end; (end = all.find('\x1e', at)) != std::string::npos; at = end + 1)
      shown.push_back(all.substr(at, end - at));
    return shown;
  }

private:
  std::string boxes_file_;
  pid_t pid_ = -1;
  bool held_ = false;
};

class Concurrent : public testing::Test {
protected:
  TempDir dir;
  const std::string src = dir / "src";
  const std::string out = dir / "out";
  const std::string source = src + "/film.avi";
  const std::string bytes = pattern_bytes((size_t)(N * S - 77), 5);
  const std::string boxes_file = dir / "boxes";

  void SetUp() override
  {
    make_dir(src);
    make_dir(out);
    write_file(source, bytes);
  }

  static void press_split(const std::string &file, const std::string &folder, std::deque<int> answers)
  {
    use_typed_size(std::to_string(S), OCTET);
    choose(file, folder, false);
    fake_nice::answers = std::move(answers);
    press();
  }
  static void press_join(const std::string &first, const std::string &folder, std::deque<int> answers)
  {
    choose(first, folder, true);
    fake_nice::answers = std::move(answers);
    press();
  }

  // The set of bytes in folder, as GNU split makes it, with its checksum file.
  void make_set(const std::string &folder, const std::string &content)
  {
    write_file(folder + "/film.avi", content);
    ASSERT_EQ(shell("cd '" + folder + "' && split -b " + std::to_string(S) +
                    " -a 3 -d --numeric-suffixes=1 film.avi film.avi.m && rm film.avi"),
              0);
    write_reference_sums(folder, "film.avi");
  }

  // Every file of the folder with its content.
  std::map<std::string, std::string> contents(const std::string &folder)
  {
    std::map<std::string, std::string> all;
    for (const std::string &name : list_dir(folder)) all[name] = read_file(folder + "/" + name);
    return all;
  }

  std::string in_use(const std::string &first_piece, const std::string &folder)
  {
    return box_text(alert("Les divisions \"" + first_piece +
                          "\" sont utilisées par une autre division ou un autre rassemblement en "
                          "cours dans le dossier \"" +
                          folder + "\".\n\nAttendez qu'il soit fini, puis recommencez: rien n'a "
                                   "été modifié..."));
  }

  std::vector<std::string> expected_set() const
  {
    std::vector<std::string> names = piece_names("film.avi", N);
    names.push_back("film.avi.sha256");
    return names;
  }

  // The pieces in folder rebuild the source, as cat would.
  bool whole_set_in(const std::string &folder)
  {
    return list_dir(folder) == expected_set() && sha256sum_accepts(folder, "film.avi") &&
           shell("cd '" + folder + "' && cat film.avi.m[0-9][0-9][0-9] | cmp -s - '" + source +
                 "'") == 0;
  }
};

}  // namespace

// The second split of the same file into the same folder, answering Oui to
// everything, used to remove the first one's pieces as they were written.
TEST_F(Concurrent, ASecondSplitOfTheSetIsRefusedAndTouchesNothing)
{
  HeldRun first(boxes_file, 3, [&] { press_split(source, out, {1}); });
  ASSERT_TRUE(first.held());
  const auto before = contents(out);
  ASSERT_FALSE(before.empty()) << "the first split has begun writing";

  start_program();
  press_split(source, out, {1, 1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(box_text(fake_nice::boxes[1]), in_use(out + "/film.avi.m001", out));
  EXPECT_EQ(contents(out), before) << "nothing touched";

  const std::vector<std::string> shown = first.finish();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(),
            box_text(message("La division du fichier\n\n\"" + source + "\"\n\nen " +
                             std::to_string(N) +
                             " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 "
                             "des divisions sont dans \"" + out + "/film.avi.sha256\".")));
  EXPECT_TRUE(whole_set_in(out));
}

// A split into the pieces' folder while a join reads them would leave the
// join old pieces beside new ones: it waits for the join to end.
TEST_F(Concurrent, ASplitIntoTheFolderOfASetBeingJoinedIsRefused)
{
  make_set(src, bytes);
  write_file(source, bytes);  // the file is split again beside its pieces
  const std::string rebuilt = dir / "rebuilt";
  make_dir(rebuilt);
  HeldRun join(boxes_file, 1, [&] { press_join(src + "/film.avi.m001", rebuilt, {1, 0}); });
  ASSERT_TRUE(join.held());
  const auto before = contents(src);

  start_program();
  press_split(source, src, {1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(box_text(fake_nice::boxes[1]), in_use(src + "/film.avi.m001", src));
  EXPECT_EQ(contents(src), before);

  const std::vector<std::string> shown = join.finish();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2].find("message: \"L'opération de rassemblement finie avec succès!"), 0u);
  EXPECT_TRUE(read_file(rebuilt + "/film.avi") == bytes);
}

// Joins only read the set: two of them go together. Removing the pieces
// afterwards writes it, and waits while another join still reads.
TEST_F(Concurrent, TwoJoinsOfOneSetGoTogetherButTheSecondCannotRemoveThePieces)
{
  make_set(src, bytes);
  const std::string one = dir / "one", two = dir / "two";
  make_dir(one);
  make_dir(two);
  HeldRun first(boxes_file, 1, [&] { press_join(src + "/film.avi.m001", one, {1, 0}); });
  ASSERT_TRUE(first.held());
  const auto pieces = contents(src);

  start_program();
  hooks.sync_descriptor = instant_sync;
  press_join(src + "/film.avi.m001", two, {1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 4u) << "confirm, success, delete?, in use";
  EXPECT_EQ(fake_nice::boxes[1].text.find("L'opération de rassemblement finie avec succès!"), 0u);
  EXPECT_EQ(box_text(fake_nice::boxes[3]), in_use(src + "/film.avi.m001", src));
  EXPECT_TRUE(read_file(two + "/film.avi") == bytes);
  EXPECT_EQ(contents(src), pieces) << "the pieces stay while the other join reads them";

  first.finish();
  EXPECT_TRUE(read_file(one + "/film.avi") == bytes);
}

// The lock goes with the process: a killed split leaves none behind.
TEST_F(Concurrent, AKilledRunLeavesNoLock)
{
  {
    HeldRun killed(boxes_file, 3, [&] { press_split(source, out, {1}); });
    ASSERT_TRUE(killed.held());
  }
  start_program();
  hooks.sync_descriptor = instant_sync;
  press_split(source, out, {1, 1});
  ASSERT_FALSE(fake_nice::boxes.empty());
  EXPECT_EQ(fake_nice::boxes.back().text.find("La division du fichier"), 0u)
      << fake_nice::boxes.back();
  EXPECT_TRUE(whole_set_in(out));
}

// The split holds its folder: renamed, or renamed and made again empty,
// every piece still goes where the first ones went, and the set is whole
// there.
TEST_F(Concurrent, TheFolderRenamedDuringASplitKeepsTheWholeSet)
{
  for (bool made_again : {false, true}) {
    SCOPED_TRACE(made_again ? "renamed, made again" : "renamed");
    const std::string moved = dir / (made_again ? "moved_again" : "moved");
    HeldRun split(boxes_file, 3, [&] { press_split(source, out, {1}); });
    ASSERT_TRUE(split.held());
    ASSERT_EQ(rename(out.c_str(), moved.c_str()), 0);
    if (made_again) make_dir(out);

    const std::vector<std::string> shown = split.finish();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().find("message: \"La division du fichier"), 0u) << shown.back();
    EXPECT_TRUE(whole_set_in(moved));
    if (made_again) {
      EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << "nothing in the new one";
    } else {
      make_dir(out);
    }
  }
}

// A split that fails after its folder was renamed removes what it wrote
// there, where the folder is now.
TEST_F(Concurrent, TheCleanUpFindsTheRenamedFolder)
{
  const std::string moved = dir / "moved";
  HeldRun split(boxes_file, 3, [&] { press_split(source, out, {1}); });
  ASSERT_TRUE(split.held());
  ASSERT_EQ(rename(out.c_str(), moved.c_str()), 0);
  make_dir(out);
  // The source changes meanwhile: the split must not keep its pieces.
  write_file(source, bytes + "grown");

  const std::vector<std::string> shown = split.finish();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), box_text(alert("Erreur dans la lecture du fichier \"" + source +
                                         "\"...\nLe fichier a peut-être été modifié pendant la "
                                         "division.")));
  EXPECT_EQ(list_dir(moved), std::vector<std::string>{}) << "no orphan piece";
  EXPECT_EQ(list_dir(out), std::vector<std::string>{});
}
