// The questions before writing, as the split and the join ask them: each
// comes before anything is written, No ends the operation with nothing
// written, Yes goes on as before.
#include "engine_support.h"
#include "morcel/operations/safety.h"

using namespace engine;

namespace {

// Takes the place of hooks.folder_fs_type, so that an ordinary temporary folder is treated as a
// FAT32 disk.
long report_fat(const char *) { return 0x4d44; }
// Takes the place of hooks.folder_free_space and reports 2^50 bytes free. The tests with files of
// 4 GiB would otherwise depend on the real disk, where the question about free space could come up
// too.
int report_plenty(const char *, int64_t *bytes)
{
  *bytes = INT64_C(1) << 50;
  return 0;
}

// The tests compare the whole box, so this text must match the program's to the letter, the number
// of pieces included.
Box split_confirm(const std::string &fichier, int n)
{
  return ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + fichier + "\"\n\nEn " +
             std::to_string(n) + " parties... Continuer?");
}

Box join_confirm(int n, const std::string &sortie)
{
  return ask("Vous êtes sur le point de rassembler " + std::to_string(n) + " fichiers dans:\n\n\"" +
             sortie + "\"\n\nCe fichier sera remplacé par le contenu des divisions.\nSouhaitez vous "
                      "continuer?");
}

// Gives each test an input and an output folder, and puts back the two folder hooks afterwards.
// The hooks are globals: a replacement left in place would reach the tests that run next in the
// same process.
class Protect : public testing::Test {
protected:
  // Declared before in and out, which are built from it: members are initialised in the order of
  // their declaration.
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  void SetUp() override
  {
    start_program();
    make_dir(in);
    make_dir(out);
  }
  void TearDown() override
  {
    hooks.folder_fs_type = real_fs_type;
    hooks.folder_free_space = real_free_space;
  }
  // Both pointers are read when the fixture is built, before SetUp and the test body, so they hold
  // what was there before a test put in its own functions.
  long (*real_fs_type)(const char *) = hooks.folder_fs_type;
  int (*real_free_space)(const char *, int64_t *) = hooks.folder_free_space;

  // Writes the pieces with the sizes given and no checksum file beside them. The seed k + 3
  // changes with the piece, so pieces joined in the wrong order would show in the bytes. The
  // contents are appended to whole, which may be null when the test doesn't compare them.
  std::vector<std::string> make_set(const std::vector<size_t> &sizes, std::string *whole)
  {
    std::vector<std::string> names = piece_names("film.avi", (int)sizes.size());
    for (size_t k = 0; k < sizes.size(); k++) {
      std::string bytes = pattern_bytes(sizes[k], (unsigned)k + 3);
      write_file(in + "/" + names[k], bytes);
      if (whole) *whole += bytes;
    }
    return names;
  }
};

}  // namespace

TEST_F(Protect, AJoinOfATruncatedSetAsksFirstAndNoWritesNothing)
{
  // The second piece is the wrong one: 2000 bytes (1.95 Ko) where the first has 3000 (2.93 Ko).
  // The last may be shorter, so its 100 bytes raise no question.
  std::vector<std::string> names = make_set({3000, 2000, 3000, 100}, nullptr);
  choose(in + "/film.avi.m001", out, true);
  // One answer is enough: the question about the sizes comes before the usual confirmation, and No
  // ends the join there.
  fake_nice::answers = {0};
  press();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{ask_default_no("La division \"" + in + "/film.avi.m002" +
                                  "\" n'a pas la taille attendue (1.95 Ko au lieu de 2.93 Ko).\n"
                                  "Le fichier rassemblé sera probablement incomplet ou corrompu."
                                  "\n\nSouhaitez vous continuer quand même?")}));
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_EQ(list_dir(in), names);
}

TEST_F(Protect, YesToADamagedSetJoinsItAsItIs)
{
  std::string whole;
  // Here the fault is a last piece larger than the others, 3500 bytes after two of 3000.
  make_set({3000, 3000, 3500}, &whole);
  choose(in + "/film.avi.m001", out, true);
  fake_nice::answers = {1, 1, 0};  // go on, confirm, keep the pieces
  press();
  ASSERT_EQ(fake_nice::boxes.size(), 4u);
  EXPECT_EQ(fake_nice::boxes[1], join_confirm(3, out + "/film.avi"));
  EXPECT_EQ(fake_nice::boxes[2], message("L'opération de rassemblement finie avec succès!"));
  EXPECT_EQ(read_file(out + "/film.avi"), whole);
}

TEST_F(Protect, ASoundJoinShowsNoNewBox)
{
  std::string whole;
  // A last piece of a single byte still makes a sound set.
  make_set({4096, 4096, 1}, &whole);
  choose(in + "/film.avi.m001", out, true);
  // The success message takes no answer, so these two go to the confirmation and to the deletion
  // question.
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes.size(), 3u) << "confirm, success, deletion question";
  EXPECT_EQ(read_file(out + "/film.avi"), whole);
}

TEST_F(Protect, ASplitIntoAFolderWithoutRoomAsksAndNoWritesNothing)
{
  SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string source = in + "/film.avi";
  write_file(source, pattern_bytes(200000));
  // Four pieces of 50000 bytes. One alone would fit in the 64 Ko of the disk, so the question must
  // rest on the total: 200000 / 1024 = 195.31 Ko.
  use_typed_size("50000", OCTET);
  choose(source, disk.path, false);
  // Yes to the confirmation, then No: unlike the question about damaged pieces, the one about room
  // comes after the confirmation.
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{split_confirm(source, 4),
                              ask_default_no("Il n'y a que 64.00 Ko de libre dans le dossier \"" + disk.path +
                                  "\", il en faut 195.31 Ko.\n\nSouhaitez vous continuer quand "
                                  "même?")}));
  EXPECT_TRUE(list_dir(disk.path).empty());
  EXPECT_FALSE(progress.shown());
}

TEST_F(Protect, AJoinIntoAFolderWithoutRoomAsksAndNoWritesNothing)
{
  SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  // Equal sizes, so that no question about damaged pieces comes first; together they need 200000
  // bytes, the same 195.31 Ko as in the split.
  make_set({100000, 100000}, nullptr);
  choose(in + "/film.avi.m001", disk.path, true);
  fake_nice::answers = {1, 0};
  press();
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[1],
            ask_default_no("Il n'y a que 64.00 Ko de libre dans le dossier \"" + disk.path +
                "\", il en faut 195.31 Ko.\n\nSouhaitez vous continuer quand même?"));
  EXPECT_TRUE(list_dir(disk.path).empty());
}

// A 4 GiB + 1 byte source costs nothing on disk: it is sparse, and No comes
// before any piece is written.
TEST_F(Protect, APieceOf4GiBOnFatAsksAndNoWritesNothing)
{
  hooks.folder_fs_type = report_fat;
  hooks.folder_free_space = report_plenty;
  const std::string source = in + "/disque.img";
  ASSERT_EQ(shell("truncate -s 4294967297 '" + source + "'"), 0);
  // 4096 Mo is 4294967296 bytes, one more than the largest file FAT32 can hold. The source is one
  // byte longer still, which makes two pieces, the second of one byte.
  use_typed_size("4096", MO);
  choose(source, out, false);
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{split_confirm(source, 2),
                              ask_default_no("Le dossier \"" + out + "\" est sur un disque FAT32, qui "
                                  "n'accepte pas de fichier de 4 Go ou plus.\nChoisissez une "
                                  "taille de division inférieure à 4096 Mo.\n\nSouhaitez vous "
                                  "continuer quand même?")}));
  EXPECT_TRUE(list_dir(out).empty());
}

TEST_F(Protect, ARebuiltFileOf4GiBOnFatAsksAndNoWritesNothing)
{
  hooks.folder_fs_type = report_fat;
  hooks.folder_free_space = report_plenty;
  // Each piece has 2 GiB + 1 byte, which FAT32 accepts; it is their sum, 4294967298 bytes, that
  // goes over the limit.
  for (const std::string &name : piece_names("disque.img", 2))
    ASSERT_EQ(shell("truncate -s 2147483649 '" + in + "/" + name + "'"), 0);
  choose(in + "/disque.img.m001", out, true);
  fake_nice::answers = {1, 0};
  press();
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[1],
            ask_default_no("Le dossier \"" + out + "\" est sur un disque FAT32, qui n'accepte pas de "
                "fichier de 4 Go ou plus.\nLe fichier rassemblé ne pourra pas y être écrit.\n\n"
                "Souhaitez vous continuer quand même?"));
  EXPECT_TRUE(list_dir(out).empty());
}

TEST_F(Protect, SmallFilesOnFatAskNothing)
{
  hooks.folder_fs_type = report_fat;
  const std::string source = in + "/film.avi";
  const std::string whole = pattern_bytes(5000);
  write_file(source, whole);
  // 5000 bytes give pieces of 2000, 2000 and 1000, far below the limit, so the type of the disk
  // alone must not raise the question.
  use_typed_size("2000", OCTET);
  choose(source, out, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes.size(), 2u) << "confirm and success";
  std::vector<std::string> expected = piece_names("film.avi", 3);
  // Added at the end because the listing is compared in sorted order, where .sha256 follows .m003.
  expected.push_back("film.avi.sha256");
  EXPECT_EQ(list_dir(out), expected);
}
