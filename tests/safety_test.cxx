// The questions asked before writing: damaged piece sets, too little free
// space, files of 4 GiB on FAT32.
#include "fake_Fl_Nice.h"

#include "morcel/engine/hooks.h"
#include "morcel/operations/safety.h"
#include "morcel/operations/window_observer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using fake_nice::Box;
using fake_nice::boxes;

namespace {

// The boxes go to the scripted dialogs, as the window shows them.
WindowObserver window;

// A tmpfs of the given size in kB, mounted for this process when it may be.
struct SmallDisk {
  TempDir dir;
  bool mounted = false;
  explicit SmallDisk(int kilobytes, const char *type = "tmpfs")
  {
    // The size reaches the kernel as a tmpfs mount option, so SmallDisk(64) passes "size=64k".
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    // The mount is tried only once private_mounts() has returned true. When either step fails,
    // mounted stays false and the test has to skip.
    mounted = private_mounts() && mount("tmpfs", dir.path.c_str(), type, 0, options.c_str()) == 0;
  }
  ~SmallDisk()
  {
    // This body runs before the member dir is destroyed, so the disk is unmounted before its mount
    // point goes.
    if (mounted) umount(dir.path.c_str());
  }
};

}  // namespace

namespace {
const std::string first_piece = "/d/film.avi.m001";

// Builds the whole box expected for piece k. Both sizes come already formatted, so the table below
// also pins the rounding and the unit.
Box size_question(int k, const std::string &size, const std::string &expected)
{
  char name[32];
  // The number is padded to three digits: k = 2 gives "/d/film.avi.m002".
  snprintf(name, sizeof name, "/d/film.avi.m%03d", k);
  return {"ask_default_no", "La division \"" + std::string(name) +
                                "\" n'a pas la taille attendue (" + size + " au lieu de " +
                                expected +
                                ").\nLe fichier rassemblé sera probablement incomplet ou "
                                "corrompu.\n\nSouhaitez vous continuer quand même?"};
}
}  // namespace

TEST(PieceSizes, ASoundSetAsksNothing)
{
  // The last piece may be shorter than the others, down to one byte. The 5 << 32 set has its low
  // 32 bits all zero, so a size cut to 32 bits would read as an empty piece.
  const std::vector<std::vector<int64_t>> sound = {
      {100, 100, 100}, {100, 100, 1}, {7, 7}, {1, 1}, {INT64_C(5) << 32, 1}};
  for (const auto &sizes : sound) EXPECT_EQ(confirm_piece_sizes(window, first_piece.c_str(), sizes), 1);
  EXPECT_TRUE(boxes.empty());
}

// Only the first piece that breaks the rule is asked about, with its size
// and the one it should have; an empty piece is never made by a split.
TEST(PieceSizes, TheFirstPieceThatDoesNotFitIsNamedWithItsSizes)
{
  // A middle piece must equal the expected size and the last may not exceed it: in {1024, 1024,
  // 3000} the last is too large, shown as 3000 / 1024 = 2.93 Ko. In {10, 9, 8, 10} pieces 2 and 3
  // are both wrong, but only 2 is named. {0, 100, 100} expects 100, so an empty first piece does
  // not serve as the reference.
  const struct Case {
    std::vector<int64_t> sizes;
    Box question;
  } cases[] = {
      {{2048, 1500, 2048, 10}, size_question(2, "1.46 Ko", "2.00 Ko")},
      {{1024, 1024, 3000}, size_question(3, "2.93 Ko", "1024 Octets")},
      {{10, 9, 8, 10}, size_question(2, "9 Octets", "10 Octets")},
      {{100, 100, 0}, size_question(3, "0 Octets", "100 Octets")},
      {{100, 0, 100}, size_question(2, "0 Octets", "100 Octets")},
      {{0, 100, 100}, size_question(1, "0 Octets", "100 Octets")},
      {{0, 0}, size_question(1, "0 Octets", "0 Octets")},
  };
  for (const Case &c : cases) {
    for (int answer : {0, 1}) {
      // Boxes accumulate from call to call, so each run starts from none to compare exactly one
      // question.
      fake_nice::reset();
      fake_nice::answers = {answer};
      EXPECT_EQ(confirm_piece_sizes(window, first_piece.c_str(), c.sizes), answer);
      EXPECT_EQ(boxes, std::vector<Box>{c.question});
    }
  }
}

TEST(FreeSpace, AFolderWithRoomAsksNothing)
{
  TempDir dir;
  EXPECT_EQ(confirm_free_space(window, dir.path.c_str(), 1000), 1);
  EXPECT_TRUE(boxes.empty());
}

TEST(FreeSpace, ATinyDiskAsksWithWhatIsFreeAndWhatIsNeeded)
{
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // One answer is used per question: the first call returns 0 (stop), the second 1 (go on).
  fake_nice::answers = {0, 1};
  EXPECT_EQ(confirm_free_space(window, disk.dir.path.c_str(), 10 * 1048576), 0);
  EXPECT_EQ(confirm_free_space(window, disk.dir.path.c_str(), 10 * 1048576), 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (Box{"ask_default_no", "Il n'y a que 64.00 Ko de libre dans le dossier \"" +
                                      disk.dir.path +
                                      "\", il en faut 10.00 Mo.\n\nSouhaitez vous continuer "
                                      "quand même?"}));
}

TEST(FreeSpace, UnreadableFreeSpaceAsksNothing)
{
  // The folder does not exist, so its free space is unknown. Even the largest possible need must
  // then pass: unknown is not treated as zero.
  EXPECT_EQ(confirm_free_space(window, "/no/such/folder", INT64_MAX), 1);
  EXPECT_TRUE(boxes.empty());
}

namespace {

// A FAT image mounted through a loop device for this process when the test
// may (mount -o loop sets the device to go with the mount); otherwise
// the file-system type is reported by a stand-in.
struct FatFolder {
  TempDir dir;
  std::string folder;
  bool mounted = false;
  // The path is ignored, so any folder reads as FAT while this is installed.
  static long report_fat(const char *) { return 0x4d44; }
  FatFolder()
  {
    std::string image = dir / "fat.img", mnt = dir / "mnt";
    mounted = private_mounts() &&
              shell("mkdir -p '" + mnt + "' && truncate -s 40M '" + image +
                    "' && mkfs.vfat -F 32 '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
                    image + "' '" + mnt + "' 2>/dev/null") == 0;
    folder = mnt;
    if (!mounted) hooks.folder_fs_type = report_fat;
  }
  ~FatFolder()
  {
    if (mounted) shell("umount '" + folder + "'");
    hooks.folder_fs_type = real_fs_type;
  }
  // This initializer runs before the constructor's body, so it saves the real function before the
  // body can replace it.
  long (*real_fs_type)(const char *) = hooks.folder_fs_type;
};

}  // namespace

TEST(Fat32, APieceOf4GiBOrMoreAsks)
{
  FatFolder fat;
  // Two answers serve three calls, because the first call must ask nothing.
  fake_nice::answers = {0, 1};
  // 4294967295 is 2^32 - 1, the largest file FAT32 can hold; one byte more must ask.
  EXPECT_EQ(confirm_fat_split(window, fat.folder.c_str(), 4294967295LL), 1) << "just below the limit";
  EXPECT_EQ(confirm_fat_split(window, fat.folder.c_str(), 4294967296LL), 0);
  EXPECT_EQ(confirm_fat_split(window, fat.folder.c_str(), 5000000000LL), 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0],
            (Box{"ask_default_no", "Le dossier \"" + fat.folder +
                            "\" est sur un disque FAT32, qui n'accepte pas de fichier de 4 Go ou "
                            "plus.\nChoisissez une taille de division inférieure à 4096 Mo.\n\n"
                            "Souhaitez vous continuer quand même?"}));
}

TEST(Fat32, ARebuiltFileOf4GiBOrMoreAsksWithItsOwnLine)
{
  FatFolder fat;
  // A rebuilt file's size is fixed by its pieces, so this question, unlike the split's, suggests
  // no smaller division.
  fake_nice::answers = {0};
  EXPECT_EQ(confirm_fat_join(window, fat.folder.c_str(), 4700000000LL), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            (Box{"ask_default_no", "Le dossier \"" + fat.folder +
                            "\" est sur un disque FAT32, qui n'accepte pas de fichier de 4 Go ou "
                            "plus.\nLe fichier rassemblé ne pourra pas y être écrit.\n\n"
                            "Souhaitez vous continuer quand même?"}));
}

TEST(Fat32, OtherFileSystemsAskNothing)
{
  TempDir dir;
  // 8000000000 is well past the FAT32 limit, so the silence comes from the file system's type and
  // not from the size.
  EXPECT_EQ(confirm_fat_split(window, dir.path.c_str(), 8000000000LL), 1);
  EXPECT_EQ(confirm_fat_join(window, dir.path.c_str(), 8000000000LL), 1);
  EXPECT_TRUE(boxes.empty());
}
