// "Succès" only once the data is on the disk: every piece, the checksum
// file and the rebuilt file are flushed, and their folder after the names
// are given, before the success box; a flush that fails is a write failure
// with its clean-up; a long flush is waited for in the progress window.
#include "engine_support.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace engine;

namespace {

// The files flushed so far, by device and inode; the flushes run on the
// workers as well as on this thread.
std::mutex flushed_mutex;
std::set<std::pair<dev_t, ino_t>> flushed;
int failing_flush = 0, flush_count = 0;
int flush_delay_ms = 0;

int recording_sync(int fd)
{
  struct stat st;
  fstat(fd, &st);
  {
    std::lock_guard<std::mutex> lock(flushed_mutex);
    if (++flush_count == failing_flush) {
      errno = EIO;
      return -1;
    }
    flushed.insert({st.st_dev, st.st_ino});
  }
  if (flush_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(flush_delay_ms));
  return 0;
}

std::pair<dev_t, ino_t> identity(const std::string &path)
{
  struct stat st;
  stat(path.c_str(), &st);
  return {st.st_dev, st.st_ino};
}

class Durable : public testing::Test {
protected:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string source = in + "/film.avi";
  const std::string bytes = pattern_bytes(5000, 4);

  void SetUp() override
  {
    start_program();
    make_dir(in);
    make_dir(out);
    write_file(source, bytes);
    flushed.clear();
    failing_flush = flush_count = flush_delay_ms = 0;
    hooks.sync_descriptor = recording_sync;
  }

  void split(std::deque<int> answers = {1})
  {
    use_typed_size("2000", OCTET);
    choose(source, out, false);
    fake_nice::answers = std::move(answers);
    press();
  }
  void join(std::deque<int> answers = {1, 0})
  {
    choose(out + "/film.avi.m001", in, true);
    fake_nice::answers = std::move(answers);
    press();
  }
};

}  // namespace

TEST_F(Durable, EverySplitFileAndItsFolderAreOnTheDiskBeforeSuccess)
{
  std::set<std::pair<dev_t, ino_t>> at_success;
  fake_nice::on_box = [&](const Box &b) {
    std::lock_guard<std::mutex> lock(flushed_mutex);
    if (b.kind == "message") at_success = flushed;
  };
  split();
  ASSERT_EQ(fake_nice::boxes.back().kind, "message");
  for (const char *name : {"film.avi.m001", "film.avi.m002", "film.avi.m003", "film.avi.sha256", ""})
    EXPECT_TRUE(at_success.count(identity(out + "/" + name))) << "flushed: " << out << "/" << name;
}

TEST_F(Durable, TheRebuiltFileAndItsFolderAreOnTheDiskBeforeSuccess)
{
  split();
  unlink(source.c_str());
  fake_nice::reset();
  flushed.clear();
  std::set<std::pair<dev_t, ino_t>> at_success;
  fake_nice::on_box = [&](const Box &b) {
    std::lock_guard<std::mutex> lock(flushed_mutex);
    if (b.kind == "message") at_success = flushed;
  };
  join();
  ASSERT_EQ(fake_nice::boxes.size(), 3u);
  EXPECT_TRUE(read_file(source) == bytes);
  EXPECT_TRUE(at_success.count(identity(source))) << "the rebuilt file";
  EXPECT_TRUE(at_success.count(identity(in))) << "its folder";
}

// A flush refused by the disk (a stick pulled out, an I/O error): the data
// may not be there, so it is a failed write, named, with its clean-up.
TEST_F(Durable, AFailedFlushIsAWriteFailure)
{
  // The split's flushes: three pieces, their checksum file, the folder.
  for (int fails = 1; fails <= 5; fails++) {
    SCOPED_TRACE("split, flush " + std::to_string(fails));
    fake_nice::reset();
    flush_count = 0;
    failing_flush = fails;
    split();
    ASSERT_EQ(fake_nice::boxes.size(), 2u);
    EXPECT_EQ(fake_nice::boxes[1].kind, "alert");
    EXPECT_EQ(fake_nice::boxes[1].text.rfind("Erreur dans l'écriture dans le fichier \"" + out + "/film.avi.", 0), 0u)
        << fake_nice::boxes[1];
    EXPECT_TRUE(list_dir(out).empty());
  }
  failing_flush = 0;
  fake_nice::reset();
  split();
  const std::string sortie = in + "/film.avi";
  write_file(sortie, "the old file");
  // The join's: the rebuilt file, its folder.
  for (int fails = 1; fails <= 2; fails++) {
    SCOPED_TRACE("join, flush " + std::to_string(fails));
    fake_nice::reset();
    flush_count = 0;
    failing_flush = fails;
    join({1});
    EXPECT_EQ(fake_nice::boxes.back(),
              alert("Erreur dans l'écriture dans le fichier:\n\"" + sortie +
                    "\"\nDisque plein ou protégé en écriture?"));
    if (fails == 1) {
      EXPECT_EQ(read_file(sortie), "the old file") << "not replaced by unsure data";
    }
    EXPECT_TRUE(hidden_files(in).empty()) << "no temporary file";
  }
}

// The old pieces are gone on the disk before a new piece is written (after
// a power cut an old first piece would head new pieces); a refused flush of
// their folder stops the split there, named, with nothing of the run.
TEST_F(Durable, TheOldPiecesAreGoneOnTheDiskBeforeANewPiece)
{
  const std::string removed =
      "Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le fichier...";
  split();
  write_file(source, pattern_bytes(5000, 5));
  fake_nice::reset();
  flushed.clear();
  bool folder_flushed = false, no_piece_yet = false;
  fake_nice::on_box = [&](const Box &b) {
    std::lock_guard<std::mutex> lock(flushed_mutex);
    if (b.text != removed) return;
    folder_flushed = flushed.count(identity(out)) > 0;
    no_piece_yet = list_dir(out).empty();
  };
  split({1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 4u);
  EXPECT_EQ(fake_nice::boxes[2], message(removed));
  EXPECT_TRUE(folder_flushed);
  EXPECT_TRUE(no_piece_yet);
  EXPECT_EQ(fake_nice::boxes[3].kind, "message");

  write_file(source, pattern_bytes(5000, 6));
  fake_nice::reset();
  flush_count = 0;
  failing_flush = 1;
  split({1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 3u);
  EXPECT_EQ(fake_nice::boxes[2], alert("Erreur dans l'écriture dans le fichier \"" + out +
                                       "\"...\nPeu être pas assez d'espace?\nOu disque protégé en "
                                       "écriture?..."));
  EXPECT_TRUE(list_dir(out).empty()) << "the old pieces gone, no new one";
}

// On a slow stick the user waits in the progress window, told why the bars
// stand at 100 %, not after the success.
TEST_F(Durable, ALongFlushIsWaitedForInTheProgressWindow)
{
  flush_delay_ms = 400;
  std::string label;
  bool shown = false;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind != "message") return;
    label = progress.lbl_fichier->label();
    shown = progress.shown();
  };
  split();
  EXPECT_EQ(fake_nice::boxes.back().kind, "message");
  EXPECT_TRUE(shown);
  EXPECT_EQ(label, "Écriture sur le disque...");
}
