// The file and folder fields: folder of a path, byte-count texts, the size
// box, and the two browse buttons through the scripted choosers.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/engine/units.h"
#include "morcel/ui/fields.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using fake_nice::Box;

namespace {

// file_to_dir shortens the text in place but cannot change the string's own length, so returning
// through c_str() drops what lies past the new terminator.
std::string folder_of(const std::string &path)
{
  std::string buffer = path;
  file_to_dir(&buffer[0]);
  return buffer.c_str();
}

struct FieldsTest : ::testing::Test {
  TempDir dir;
  void SetUp() override
  {
    start_program();
    fake_nice::reset();
  }
  std::string size_box() const
  {
    const char *label = I->lbl_taille_fichier->label();
    return label ? label : "";
  }
  void set_fields(const char *fichier, const char *chemin, const char *size)
  {
    I->input_fichier->value(fichier);
    I->input_chemin->value(chemin);
    // copy_label gives the widget its own copy, so the text passed in need not outlive the call.
    I->lbl_taille_fichier->copy_label(size);
  }
  void switch_to_join()
  {
    // Setting the value in FLTK does not run the callback, so the handler is called by hand to
    // make the program follow the box.
    I->check_rassembler->value(1);
    rassembler_click(nullptr);
  }
  // The result must be queued before the click, because the handler asks the chooser at once;
  // nullopt plays a cancel.
  void choose_file(std::optional<std::string> result)
  {
    fake_nice::chooser_results.push_back(std::move(result));
    btn_browse_file_click(nullptr);
  }
  void choose_dir(std::optional<std::string> result)
  {
    fake_nice::chooser_results.push_back(std::move(result));
    btn_browse_dir_click(nullptr);
  }
};

}  // namespace

// The cut falls at the last slash, which is dropped unless it is the root: "/films/a.avi" gives
// "/films", but "/a.bin" gives "/". A path without a slash gives an empty folder.
TEST(FileToDir, CutsAPathToItsFolder)
{
  const struct {
    const char *path, *folder;
  } cases[] = {
      {"/films/a.avi", "/films"},
      {"/films/", "/films"},
      {"/films/vacances/a.avi", "/films/vacances"},
      {"/a.bin", "/"},  // the root keeps its separator, as a drive root would
      {"/", "/"},
      {"//a", "/"},
      {"a.avi", ""},
      {"", ""},
      {"dl/a.avi", "dl"},
      {"./a.avi", "."},
      {"C:\\Films\\a.avi", ""},  // a backslash is an ordinary character here
      {"/films\\x/a\\b", "/films\\x"},
      {"/my films/it's \"a\" @&.avi", "/my films"},
  };
  for (const auto &c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}

// The limits are strict: 1024 is still in octets and 1048576 still in Ko, and one more octet moves
// up a unit. Rounding shows at 1535, which is 1.499 Ko and prints as 1.50. Mo is the largest unit,
// so 5 GiB reads 5120.00 Mo, and the last two sizes need more than 32 bits.
TEST(OctetToString, GivesOctetsKoOrMo)
{
  const struct {
    int64_t n;
    const char *text;
  } cases[] = {
      {0, "0 Octets"},
      {-5, "-5 Octets"},
      {1, "1 Octets"},
      {1024, "1024 Octets"},
      {1025, "1.00 Ko"},
      {1535, "1.50 Ko"},
      {1048575, "1024.00 Ko"},
      {1048576, "1024.00 Ko"},
      {1048577, "1.00 Mo"},
      {681574400, "650.00 Mo"},
      {2147483647, "2048.00 Mo"},
      {4294967296, "4096.00 Mo"},
      {5368709120, "5120.00 Mo"},
  };
  for (const auto &c : cases) EXPECT_STREQ(octet_to_string(c.n), c.text) << c.n;
}

TEST(OctetToString, PrintsAPointUnderAFrenchLocale)
{
  // Build a French locale of our own: the test machine may have none.
  TempDir locales;
  // A result of 1 is let through like 0, since the setlocale call and the "1,50" check below
  // decide whether the locale can be used.
  if (shell("localedef -i fr_FR -f ISO-8859-1 '" + (locales / "fr_FR") + "' >/dev/null 2>&1") >
      1)
    SKIP_UNLESS_CI("no French locale can be built here");
  // Must come before setlocale, which looks in this folder for the locale just built.
  setenv("LOCPATH", locales.path.c_str(), 1);
  if (!setlocale(LC_ALL, "fr_FR")) SKIP_UNLESS_CI("the French locale does not load");
  char check[16];
  // A control: plain snprintf has to print a comma here, otherwise the expectations below would
  // pass without proving anything.
  snprintf(check, sizeof check, "%.2f", 1.5);
  ASSERT_STREQ(check, "1,50") << "the locale is not French after all";
  EXPECT_STREQ(octet_to_string(1025), "1.00 Ko");
  EXPECT_STREQ(octet_to_string(681574400), "650.00 Mo");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  setlocale(LC_ALL, "C");
}

// Unlike file_to_dir, which leaves an empty folder for a bare name, set_filename puts "./" in the
// folder field: "a.bin" gives "a.bin" and "./". The file field keeps the path as given.
TEST_F(FieldsTest, SetFilenamePutsThePathAndItsFolder)
{
  const struct {
    const char *path, *fichier, *chemin;
  } cases[] = {
      {"/films/vacances/a b.avi", "/films/vacances/a b.avi", "/films/vacances"},
      {"/a.bin", "/a.bin", "/"},
      {"a.bin", "a.bin", "./"},
      {"/dl/C:\\x\\y.avi", "/dl/C:\\x\\y.avi", "/dl"},  // no separator conversion
      {"/été/@&%.m001", "/été/@&%.m001", "/été"},
  };
  for (const auto &c : cases) {
    std::string buffer = c.path;
    set_filename(&buffer[0]);
    EXPECT_STREQ(I->input_fichier->value(), c.fichier) << c.path;
    EXPECT_STREQ(I->input_chemin->value(), c.chemin) << c.path;
  }
}

// The label "before" tells a box left alone from one that was cleared. An empty file, a missing
// one, a folder and a path below a plain file all leave it as it was.
TEST_F(FieldsTest, SizeBoxShowsTheSizeOfAFileThatOpensAndIsNotEmpty)
{
  write_file(dir / "empty", "");
  write_file(dir / "k", std::string(1025, 'k'));
  write_file(dir / "o", std::string(1024, 'o'));
  const struct {
    std::string path, shown;
  } cases[] = {
      {dir / "k", "1.00 Ko"},
      {dir / "o", "1024 Octets"},
      {dir / "empty", "before"},
      {dir / "missing", "before"},
      {dir.path, "before"},  // a folder is not a file
      {dir / "k/under", "before"},
  };
  for (const auto &c : cases) {
    // Set again for each case, or the size from an earlier one could pass for the present result.
    I->lbl_taille_fichier->copy_label("before");
    update_taille_fichier(c.path.c_str());
    EXPECT_EQ(size_box(), c.shown) << c.path;
  }
}

TEST_F(FieldsTest, SizeBoxMeasuresFilesBeyondFourGigabytes)
{
  // A sparse file: 5 GiB long, no disk space used.
  std::string path = dir / "big";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift because 5 << 30 does not fit in an int. A size cut to 32 bits
  // would come out as 1 GiB and show 1024.00 Mo, so the expected text catches it.
  ASSERT_EQ(ftruncate(fd, (off_t)5 << 30), 0);
  close(fd);
  update_taille_fichier(path.c_str());
  EXPECT_EQ(size_box(), "5120.00 Mo");
}

// The label has to hold its own copy of the text. If it only pointed at a buffer that
// octet_to_string reuses, the second call would turn it into "650.00 Mo".
TEST_F(FieldsTest, SizeBoxKeepsItsTextWhenOctetToStringIsUsedAgain)
{
  write_file(dir / "k", std::string(1025, 'k'));
  update_taille_fichier((dir / "k").c_str());
  octet_to_string(681574400);
  EXPECT_EQ(size_box(), "1.00 Ko");
}

TEST_F(FieldsTest, BrowseFileInSplitModeFillsBothFieldsAndTheSize)
{
  write_file(dir / "film vacances.avi", std::string(1025, 'f'));
  choose_file(dir / "film vacances.avi");
  ASSERT_EQ(fake_nice::chooser_calls.size(), 1u);
  const auto &call = fake_nice::chooser_calls[0];
  EXPECT_EQ(call.kind, "open");
  EXPECT_EQ(call.title, "Sélectionnez le fichier à diviser...");
  EXPECT_TRUE(call.patterns_null);
  EXPECT_EQ(call.initial, std::optional<std::string>(""));  // empty store, empty fields
  EXPECT_EQ(I->input_fichier->value(), dir / "film vacances.avi");
  EXPECT_EQ(I->input_chemin->value(), dir.path);
  EXPECT_EQ(size_box(), "1.00 Ko");
  EXPECT_TRUE(fake_nice::boxes.empty());
}

// The chooser starts from the file field, not from the folder field, which is why the two hold
// different texts here.
TEST_F(FieldsTest, BrowseFileOffersTheFileOnScreen)
{
  write_file(dir / "a", "a");
  set_fields("/shown/file", "/shown", "");
  choose_file(dir / "a");
  ASSERT_EQ(fake_nice::chooser_calls.size(), 1u);
  EXPECT_EQ(fake_nice::chooser_calls[0].initial, std::optional<std::string>("/shown/file"));
}

// update_taille_fichier leaves the label alone for an empty file, so the browse handler has to
// clear it first. Otherwise the 650.00 Mo of the previous file would stand beside the new name.
TEST_F(FieldsTest, BrowseFileOfAnEmptyFileClearsTheSizeBox)
{
  write_file(dir / "empty", "");
  set_fields("/x/old", "/x", "650.00 Mo");
  choose_file(dir / "empty");
  EXPECT_EQ(I->input_fichier->value(), dir / "empty");
  EXPECT_EQ(size_box(), "");
}

// The folder "/y" is deliberately not the folder of "/x/old", so a handler that worked the folder
// out again from the old file would be noticed.
TEST_F(FieldsTest, BrowseFileCancelledChangesNothing)
{
  set_fields("/x/old", "/y", "1.00 Ko");
  choose_file(std::nullopt);
  EXPECT_STREQ(I->input_fichier->value(), "/x/old");
  EXPECT_STREQ(I->input_chemin->value(), "/y");
  EXPECT_EQ(size_box(), "1.00 Ko");
  EXPECT_TRUE(fake_nice::boxes.empty());
}

TEST_F(FieldsTest, BrowseFileThatCannotBeOpenedWarnsAndChangesNothing)
{
  write_file(dir / "plain", "x");
  for (std::string chosen : {dir / "missing @&%.avi", dir.path, dir / "plain/under"}) {
    // Boxes pile up within a test, so each pass forgets the earlier alert before comparing the
    // whole list.
    fake_nice::reset();
    set_fields("/x/old", "/y", "1.00 Ko");
    choose_file(chosen);
    // One of the names holds "@&%": the exact match shows that the path reaches the alert
    // unchanged and is not read as part of the format.
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{{"alert", "Le fichier\n" + chosen + "\nn'existe pas..."}}));
    EXPECT_STREQ(I->input_fichier->value(), "/x/old");
    EXPECT_STREQ(I->input_chemin->value(), "/y");
    EXPECT_EQ(size_box(), "1.00 Ko");
  }
}

TEST_F(FieldsTest, BrowseFileInJoinModeOffersFirstPiecesAndMeasuresNothing)
{
  write_file(dir / "film.avi.m001", std::string(4096, 'p'));
  switch_to_join();
  // Set after the switch to join mode, so that the empty label at the end can only come from the
  // browse itself. A measured piece would show "4.00 Ko".
  I->lbl_taille_fichier->copy_label("1.00 Ko");
  choose_file(dir / "film.avi.m001");
  ASSERT_EQ(fake_nice::chooser_calls.size(), 1u);
  const auto &call = fake_nice::chooser_calls[0];
  EXPECT_EQ(call.title, "Sélectionnez un fichier m001 pour le rassemblement...");
  EXPECT_FALSE(call.patterns_null);
  EXPECT_EQ(call.patterns, (std::vector<std::pair<std::string, std::string>>{
                               {"Première Division", "m001"}, {"Divisions .001", "001"}}));
  EXPECT_EQ(I->input_fichier->value(), dir / "film.avi.m001");
  EXPECT_EQ(I->input_chemin->value(), dir.path);
  EXPECT_EQ(size_box(), "");  // cleared, and a 4 Ko piece is not measured
}

// The chosen folder goes into the field exactly as returned, and need not exist: this path is
// never created. The chooser starts from the folder field, "/y", not from the folder of the file,
// "/x".
TEST_F(FieldsTest, BrowseDirPutsTheFolderAsReturnedAndLeavesTheFile)
{
  set_fields("/x/old", "/y", "1.00 Ko");
  choose_dir("/chosen/folder with space");
  ASSERT_EQ(fake_nice::chooser_calls.size(), 1u);
  const auto &call = fake_nice::chooser_calls[0];
  EXPECT_EQ(call.kind, "dir");
  EXPECT_EQ(call.title, "Sélectionnez le dossier...");
  EXPECT_EQ(call.initial, std::optional<std::string>("/y"));
  EXPECT_STREQ(I->input_chemin->value(), "/chosen/folder with space");
  EXPECT_STREQ(I->input_fichier->value(), "/x/old");
  EXPECT_EQ(size_box(), "1.00 Ko");
  EXPECT_TRUE(fake_nice::boxes.empty());
}

// Only the folder field could change here, but the file and its size are checked too, as a cancel
// must leave the whole group alone.
TEST_F(FieldsTest, BrowseDirCancelledChangesNothing)
{
  set_fields("/x/old", "/y", "1.00 Ko");
  choose_dir(std::nullopt);
  EXPECT_STREQ(I->input_chemin->value(), "/y");
  EXPECT_STREQ(I->input_fichier->value(), "/x/old");
  EXPECT_EQ(size_box(), "1.00 Ko");
}

// The other tests call the handlers directly; this one goes through the widgets' own callbacks.
// Two cancels are enough, since the kinds recorded, "open" then "dir", show which handler each
// button runs and would come out reversed if the two were swapped.
TEST_F(FieldsTest, BrowseButtonsAreWired)
{
  fake_nice::chooser_results = {std::nullopt, std::nullopt};
  I->btn_browse_file->do_callback();
  I->btn_browse_dir->do_callback();
  ASSERT_EQ(fake_nice::chooser_calls.size(), 2u);
  EXPECT_EQ(fake_nice::chooser_calls[0].kind, "open");
  EXPECT_EQ(fake_nice::chooser_calls[1].kind, "dir");
}
