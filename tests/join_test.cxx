// The join: the checks on the first piece and the set, the output path,
// the copy with its labels, the offer to delete, and the faults that must
// leave no rebuilt file behind and the pieces untouched.
#include "engine_support.h"
#include "morcel/engine/pieces.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>

using namespace engine;

namespace {

Box confirm(int n, const std::string &sortie, bool exists)
{
  return ask("Vous êtes sur le point de rassembler " + std::to_string(n) + " fichiers dans:\n\n\"" +
             sortie + "\"\n\nCe fichier" + (exists ? " EXISTE et " : " ") +
             "sera remplacé par le contenu des divisions.\nSouhaitez vous continuer?");
}
Box size_question(const std::string &piece, const std::string &size, const std::string &expected)
{
  return ask_default_no("La division \"" + piece + "\" n'a pas la taille attendue (" + size + " au lieu de " +
             expected + ").\nLe fichier rassemblé sera probablement incomplet ou corrompu.\n\n"
             "Souhaitez vous continuer quand même?");
}
const Box success = message("L'opération de rassemblement finie avec succès!");
Box delete_question(int n)
{
  char text[128];
  snprintf(text, sizeof text, "voulez vous supprimer les fichiers des divisions de m001 à m%03d?",
           n);
  return ask(text);
}
const Box deleted = message("Les fichiers ont été supprimés avec succès!");
const Box partly_deleted =
    message("Les fichiers ont été supprimés, bien que\ncertains n'ont pas pu l'être!");
Box piece_unreadable(const std::string &piece)
{
  return alert("Le fichier \"" + piece +
               "\"\n\nne peux être ouvert en lecture...\n\nL'opération ne peux continuer...\n");
}
Box read_failed(const std::string &piece)
{
  return alert("Erreur dans la lecture du fichier \"" + piece +
               "\"...\n\nL'opération ne peut continuer...\n");
}
Box write_failed(const std::string &sortie)
{
  return alert("Erreur dans l'écriture dans le fichier:\n\"" + sortie +
               "\"\nDisque plein ou protégé en écriture?");
}
// The write failure whose errno says what ran out: its line instead of
// the guess about the disk.
Box write_failed(const std::string &sortie, const std::string &exhausted)
{
  return alert("Erreur dans l'écriture dans le fichier:\n\"" + sortie + "\"" + exhausted);
}
Box output_unwritable(const std::string &sortie)
{
  return alert("Le fichier: \"" + sortie + "\"\n\nne peux être ouvert en écriture...");
}

class Join : public testing::Test {
protected:
  TempDir dir;
  const std::string in = dir / "pieces";
  const std::string out = dir / "out";
  const std::string sortie = out + "/film.avi";
  std::vector<std::string> contents;

  void SetUp() override
  {
    start_program();
    make_dir(in);
    make_dir(out);
  }

  std::string piece(int k) const { return in + "/" + piece_names("film.avi", k).back(); }

  // Pieces 1 to sizes.size(), each of its size.
  void make_set(const std::vector<size_t> &sizes)
  {
    contents.clear();
    for (size_t k = 0; k < sizes.size(); k++) {
      contents.push_back(pattern_bytes(sizes[k], (unsigned)k + 7));
      write_file(piece((int)k + 1), contents.back());
    }
  }
  std::string whole() const
  {
    std::string all;
    for (const std::string &c : contents) all += c;
    return all;
  }
  void expect_pieces_untouched() const
  {
    for (size_t k = 0; k < contents.size(); k++)
      EXPECT_EQ(read_file(piece((int)k + 1)), contents[k]) << "piece " << k + 1;
  }

  void join(std::deque<int> answers, const std::string &first = "", const std::string &folder = "")
  {
    choose(first.empty() ? piece(1) : first, folder.empty() ? out : folder, true);
    fake_nice::answers = std::move(answers);
    press();
  }
};

// The faults, each way the copy can go.
class JoinWays : public Join, public testing::WithParamInterface<Way> {
protected:
  void SetUp() override
  {
    Join::SetUp();
    use_way(GetParam());
    if (!way_copies_in(GetParam(), dir.path))
      GTEST_SKIP() << "the kernel cannot copy between files here";
  }
  // On the kernel's way, what came before the fault went through it.
  void expect_kernel_copied(int64_t n) const
  {
    if (GetParam() != Way::streams) {
      EXPECT_EQ(kernel_bytes, n) << "bytes the kernel copied";
    }
  }
};

}  // namespace

TEST_F(Join, RebuildsTheFileUnderItsOwnNameAndKeepsThePiecesOnNo)
{
  hooks.sync_descriptor = instant_sync;
  make_set({1000, 1000, 500});
  bool shown_at_success = false;
  std::string general, fichier, label;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind != "message") return;
    shown_at_success = progress.shown();
    general = progress.pbar_general->label();
    fichier = progress.pbar_fichier->label();
    label = progress.lbl_fichier->label();
  };
  join({1, 0});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(3, sortie, false), success, delete_question(3)}));
  EXPECT_EQ(read_file(sortie), whole());
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  expect_pieces_untouched();
  EXPECT_TRUE(shown_at_success);
  EXPECT_EQ(general, "100%");
  EXPECT_EQ(fichier, "100%");
  EXPECT_EQ(label, "Ajout de la 3ème division...");
  EXPECT_FALSE(progress.shown());
}

TEST_F(Join, DeletesThePiecesOnYes)
{
  make_set({20, 10});
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(2, sortie, false), success, delete_question(2), deleted}));
  EXPECT_TRUE(list_dir(in).empty());
  EXPECT_EQ(read_file(sortie), whole());
}

TEST_F(Join, APieceThatCannotBeRemovedIsReportedAndTheOthersAreRemoved)
{
  make_set({30, 30, 10});
  fake_nice::on_box = [&](const Box &b) {
    if (b == delete_question(3)) {
      unlink(piece(2).c_str());
      mkdir(piece(2).c_str(), 0755);  // a folder is never removed
    }
  };
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(3, sortie, false), success,
                                                delete_question(3), partly_deleted}));
  EXPECT_EQ(list_dir(in), std::vector<std::string>{"film.avi.m002"});
}

TEST_F(Join, AnExistingOutputIsNamedInTheQuestionAndReplaced)
{
  make_set({100, 50});
  write_file(sortie, pattern_bytes(5000, 99));
  join({1, 0});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(2, sortie, true), success, delete_question(2)}));
  EXPECT_EQ(read_file(sortie), whole()) << "emptied, then rewritten";
}

TEST_F(Join, NoToTheConfirmationLeavesEveryFileAsItWas)
{
  make_set({100, 50});
  write_file(sortie, "kept");
  const long redraws = progress_redraws;
  join({0});
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{confirm(2, sortie, true)});
  EXPECT_EQ(read_file(sortie), "kept");
  expect_pieces_untouched();
  EXPECT_EQ(progress_redraws, redraws);
}

// The output folder gets one separator unless its text ends in one; the
// base name is what follows the last '/' (a '\' is an ordinary character).
TEST_F(Join, TheOutputPathIsTheFolderOneSeparatorAndTheBaseName)
{
  const std::string odd = in + "/a\\b 100%s.m001";
  write_file(odd, "12");
  write_file(in + "/a\\b 100%s.m002", "34");
  const std::string blank = dir / "out ";
  make_dir(blank);
  struct Case {
    std::string first, chemin, sortie;
  } cases[] = {
      {odd, out, out + "/a\\b 100%s"},
      {odd, out + "/", out + "/a\\b 100%s"},
      {odd, blank, blank + "/a\\b 100%s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chemin);
    fake_nice::reset();
    join({0}, c.first, c.chemin);
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{confirm(2, c.sortie, false)});
  }
  fake_nice::reset();
  join({1, 0}, odd, blank);
  EXPECT_EQ(read_file(blank + "/a\\b 100%s"), "1234");
}

// Every way the join stops before it writes, with its boxes; nothing made.
TEST_F(Join, EachExitBeforeWritingShowsItsBoxesAndMakesNothing)
{
  const std::string folder_piece = in + "/dir.m001";
  make_dir(folder_piece);
  write_file(in + "/dir.m002", "x");
  struct Case {
    const char *what;
    std::vector<int> present;  // piece numbers of film.avi
    std::string first;         // the file field, when not piece 1
    std::vector<Box> boxes;
  };
  auto ext_refused = [](const std::string &f) {
    return alert("L'extention du fichier:\n\"" + f + "\"\ndoit être m001 (première division)...");
  };
  auto missing = [](const std::string &f) {
    return alert("Le fichier: \n\"" + f + "\"\nn'existe pas...");
  };
  auto gap = [](const char *a, const char *b) {
    return alert(std::string("Le programme a trouvé un vide entre le fichier ayant l'extention ") +
                 a + " et " + b + "...\nIl y a probablement des fichiers qui manquent!");
  };
  const Box lone = alert(
      "Le programme n'a trouvé que le fichier m001.\nIl faut au moins deux divisions pour faire un "
      "rassemblement...");
  const Case cases[] = {
      {"no such file", {}, "", {missing(piece(1))}},
      {"a folder", {}, folder_piece, {missing(folder_piece)}},
      {"upper-case M", {}, in + "/film.avi.M001", {ext_refused(in + "/film.avi.M001")}},
      {"longer extension", {}, in + "/film.avi.m0010", {ext_refused(in + "/film.avi.m0010")}},
      {"after m001", {}, in + "/film.avi.m001.bak", {ext_refused(in + "/film.avi.m001.bak")}},
      {"second piece", {2}, piece(2), {ext_refused(piece(2))}},
      {"no extension", {}, in + "/film", {ext_refused(in + "/film")}},
      {"dot in a folder", {}, in + "/x.m001/film", {ext_refused(in + "/x.m001/film")}},
      {"lone first piece", {1}, "", {lone}},
      {"lone first piece before a gap", {1, 3}, "", {lone}},
      {"gap after 3", {1, 2, 3, 5}, "", {gap("m003", "m005")}},
      {"gap up to 999", {1, 2, 999}, "", {gap("m002", "m999")}},
  };
  make_dir(in + "/x.m001");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    for (const char *name :
         {"film.avi.M001", "film.avi.m0010", "film.avi.m001.bak", "film", "x.m001/film"})
      write_file(in + "/" + name, "x");
    for (int k : c.present) write_file(piece(k), "piece");
    const long redraws = progress_redraws;
    join({}, c.first);
    EXPECT_EQ(fake_nice::boxes, c.boxes);
    EXPECT_TRUE(list_dir(out).empty());
    EXPECT_EQ(progress_redraws, redraws);
    for (int k : c.present) unlink(piece(k).c_str());
  }
}

// A folder at the rebuilt name can never be replaced by a file: the join
// says so before it asks anything, and writes nothing.
TEST_F(Join, AFolderAtTheRebuiltNameIsReportedBeforeAnything)
{
  make_set({20, 10});
  make_dir(sortie);
  join({});
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{output_unwritable(sortie)});
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  EXPECT_TRUE(list_dir(sortie).empty()) << "the folder stays as it was";
  expect_pieces_untouched();
}

// A folder the user may not write in: the rebuilt file cannot be made, and
// the user's file under that name stays as it was.
TEST_F(Join, AnOutputThatCannotBeMadeLeavesTheUsersFile)
{
  make_set({20, 10});
  chmod(dir.path.c_str(), 0755);
  chmod(in.c_str(), 0755);
  write_file(sortie, "the user's own file");
  AsNobody nobody(in);
  if (!nobody.active) GTEST_SKIP() << "cannot drop root's file rights";
  join({1});
  nobody.restore();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(2, sortie, true), output_unwritable(sortie)}));
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(read_file(sortie), "the user's own file");
}

// A piece that goes away, becomes a folder or unreadable between the count
// and the copy stops the join; the incomplete output does not remain.
// A piece that changes after it was measured (shorter, longer, shrunk to
// nothing) would rebuild a file of no version of the set: the read error,
// and the file that was at the rebuilt name stays.
TEST_F(Join, APieceThatChangesAfterItWasMeasuredStopsTheJoin)
{
  struct Case {
    const char *what;
    int k;
    std::function<void(const std::string &)> spoil;
  } cases[] = {
      {"piece 2 cut down", 2, [](const std::string &p) { truncate(p.c_str(), 30000); }},
      {"piece 2 emptied", 2, [](const std::string &p) { truncate(p.c_str(), 0); }},
      {"piece 1 grown", 1, [](const std::string &p) { write_file(p, pattern_bytes(40001)); }},
      {"the last piece grown", 3, [](const std::string &p) { write_file(p, pattern_bytes(200)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    shell("rm -rf '" + in + "'/*");
    make_set({40000, 40000, 100});
    write_file(sortie, "the old file");
    fake_nice::on_box = [&](const Box &b) {
      if (b.kind == "ask") c.spoil(piece(c.k));
    };
    join({1});
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(3, sortie, true), read_failed(piece(c.k))}));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(read_file(sortie), "the old file");
    EXPECT_FALSE(progress.shown());
  }
}

TEST_F(Join, APieceLostAfterTheCountStopsTheJoinAndNoOutputRemains)
{
  struct Case {
    const char *what;
    int k;
    std::function<void(const std::string &)> spoil;
  } cases[] = {
      {"piece 2 removed", 2, [](const std::string &p) { unlink(p.c_str()); }},
      {"piece 1 removed", 1, [](const std::string &p) { unlink(p.c_str()); }},
      {"piece 3 now a folder", 3,
       [](const std::string &p) {
         unlink(p.c_str());
         mkdir(p.c_str(), 0755);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    shell("rm -rf '" + in + "'/*");
    make_set({40000, 40000, 100});
    std::string label;
    bool shown_at_warning = false;
    fake_nice::on_box = [&](const Box &b) {
      if (b.kind == "ask") c.spoil(piece(c.k));
      if (b.kind == "alert") {
        label = progress.lbl_fichier->label();
        shown_at_warning = progress.shown();
      }
    };
    join({1});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(3, sortie, false), piece_unreadable(piece(c.k))}));
    EXPECT_TRUE(list_dir(out).empty());
    EXPECT_EQ(label, c.k == 1 ? "Ajout de la 1ère division..."
                              : "Ajout de la " + std::to_string(c.k) + "ème division...");
    EXPECT_TRUE(shown_at_warning);
    EXPECT_FALSE(progress.shown());
  }
}

TEST_P(JoinWays, APieceMadeUnreadableAfterTheCountStopsTheJoin)
{
  make_set({100, 100, 100});
  chmod(dir.path.c_str(), 0755);
  chmod(in.c_str(), 0755);
  chown(out.c_str(), AsNobody::uid, AsNobody::uid);
  AsNobody nobody(out);
  if (!nobody.active) GTEST_SKIP() << "cannot drop root's file rights";
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind != "ask") return;
    nobody.restore();
    chmod(piece(2).c_str(), 0);
    nobody.resume();
  };
  join({1});
  nobody.restore();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(3, sortie, false), piece_unreadable(piece(2))}));
  EXPECT_TRUE(list_dir(out).empty());
  chmod(piece(2).c_str(), 0644);
  expect_pieces_untouched();
  expect_kernel_copied(100);
}

// A piece whose reads fail (not one that ends): this process's own memory
// file fails to read at offset 0. The kernel copies piece 1 and cannot copy
// from that file: the streams take over, and meet the error.
TEST_P(JoinWays, AReadErrorOnAPieceStopsTheJoin)
{
  make_set({100});
  write_file(piece(3), "third");
  ASSERT_EQ(symlink("/proc/self/mem", piece(2).c_str()), 0);
  {
    FILE *probe = fopen(piece(2).c_str(), "rb");
    if (!probe) GTEST_SKIP() << "no memory file to read";
    char byte;
    ASSERT_EQ(fread(&byte, 1, 1, probe), 0u);
    ASSERT_TRUE(ferror(probe)) << "reading it fails";
    fclose(probe);
  }
  // The memory file measures 0 bytes: the set looks damaged, and the user
  // goes on all the same.
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{size_question(piece(2), "0 Octets", "100 Octets"),
                              confirm(3, sortie, false), read_failed(piece(2))}));
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_FALSE(progress.shown());
  expect_kernel_copied(100);
}

// The success box comes while the progress window still shows: the file
// has its name by then, so the cancel button asks nothing.
TEST_F(Join, AtTheSuccessBoxTheCancelButtonAsksNothing)
{
  make_set({300, 300, 200});
  bool active_at_success = true;
  fake_nice::on_box = [&](const Box &b) {
    if (!(b == success)) return;
    active_at_success = progress.btn_annuler->active();
    progress.btn_annuler->do_callback();
  };
  join({1, 0});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(3, sortie, false), success, delete_question(3)}));
  EXPECT_FALSE(active_at_success);
  EXPECT_EQ(read_file(sortie), whole());
}

// The kernel finds nothing to copy from the empty piece; the pieces after
// it still go through the kernel.
TEST_F(Join, AnEmptyPieceAddsNothingAndTheJoinSucceeds)
{
  use_way(Way::all);
  make_set({300, 0, 200});
  // An empty middle piece does not fit a set the split makes: asked first.
  join({1, 1, 0});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{size_question(piece(2), "0 Octets", "300 Octets"),
                              confirm(3, sortie, false), success, delete_question(3)}));
  EXPECT_EQ(read_file(sortie), whole());
  if (kernel_copies_in(dir.path)) {
    EXPECT_EQ(kernel_bytes, 500) << "the piece after the empty one went through the kernel";
  }
}

// The file the join was to replace stays as it was, and the rebuilt file
// that could not be finished does not remain, whichever way it was written.
TEST_P(JoinWays, AFullDiskStopsTheJoinAndTheOldFileStays)
{
  // 32 pages, the pieces on the same disk as the output (the kernel copies
  // within one file system): the pieces take 20, the old file 5, and the
  // output finds 7 of its 20.
  SmallDisk disk(dir / "disk", "128k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  const std::vector<std::string> names = piece_names("film.avi", 2);
  const std::string parts[] = {pattern_bytes(40000, 7), pattern_bytes(40000, 8)};
  for (int k = 0; k < 2; k++) write_file(disk.path + "/" + names[k], parts[k]);
  const std::string target = disk.path + "/film.avi";
  const std::string old = pattern_bytes(20480, 9);
  write_file(target, old);
  // Both files need their room until the rebuilt one replaces the old.
  const Box room_question =
      ask_default_no("Il n'y a que 28.00 Ko de libre dans le dossier \"" + disk.path +
                     "\", il en faut 78.12 Ko.\n\nSouhaitez vous continuer quand même?");
  for (Temp temp : {Temp::unnamed, Temp::named}) {
    SCOPED_TRACE(temp);
    fake_nice::reset();
    kernel_bytes = 0;
    use_temp(temp);
    // Told that the room is short, the user goes on all the same.
    join({1, 1}, disk.path + "/" + names[0], disk.path);
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(2, target, true), room_question, write_failed(target)}));
    std::vector<std::string> left = names;
    left.insert(left.begin(), "film.avi");
    EXPECT_EQ(list_dir(disk.path), left) << "no temporary file";
    EXPECT_EQ(read_file(target), old);
    for (int k = 0; k < 2; k++) EXPECT_EQ(read_file(disk.path + "/" + names[k]), parts[k]);
    EXPECT_FALSE(progress.shown());
    if (GetParam() != Way::streams) {
      EXPECT_GE(kernel_bytes, 20000) << "piece 1 went through the kernel";
      EXPECT_LT(kernel_bytes, 40000);
    }
  }
}

TEST_P(JoinWays, AWriteRefusedPastTheFileSizeLimitStopsTheJoinAndTheOldFileStays)
{
  make_set({100000, 100000});
  write_file(sortie, "the old file");
  for (Temp temp : {Temp::unnamed, Temp::named}) {
    SCOPED_TRACE(temp);
    fake_nice::reset();
    kernel_bytes = 0;
    use_temp(temp);
    {
      FileSizeLimit limit(150000);
      join({1});
    }
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(2, sortie, true), write_failed(sortie)}));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"}) << "no temporary file";
    EXPECT_EQ(read_file(sortie), "the old file");
    expect_pieces_untouched();
    expect_kernel_copied(150000);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, JoinWays, testing::ValuesIn(every_way),
                         way_test_name);

// The tail of the rebuilt file reaches the disk only when it is closed.
// Only the streams hold bytes back: the kernel's copy meets the limit itself.
TEST_F(Join, AFailedCloseOfTheOutputIsAFailedWrite)
{
  use_way(Way::streams);
  make_set({COPY_BLOCK, 100});
  {
    FileSizeLimit limit(COPY_BLOCK + 32);
    join({1});
  }
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(2, sortie, false), write_failed(sortie)}));
  EXPECT_TRUE(list_dir(out).empty());
}

TEST_F(Join, AllNineHundredNinetyNinePiecesAreJoined)
{
  std::vector<size_t> sizes(999);
  // A set as the split makes it: every piece full but a shorter last one.
  for (size_t k = 0; k < sizes.size(); k++) sizes[k] = k + 1 < sizes.size() ? 3 : 2;
  make_set(sizes);
  hooks.sync_descriptor = instant_sync;
  std::string label;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind == "message") label = progress.lbl_fichier->label();
  };
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(999, sortie, false), success, delete_question(999), deleted}));
  EXPECT_EQ(label, "Ajout de la 999ème division...");
  EXPECT_EQ(read_file(sortie), whole());
  EXPECT_TRUE(list_dir(in).empty());
}

namespace {
int hides = 0;
void close_progress(void *)
{
  if (!progress.shown()) {
    Fl::add_timeout(0.0005, close_progress);
    return;
  }
  progress.hide();
  hides++;
}
}  // namespace

// Once closed, the join's progress window stays closed; the join goes on.
TEST_F(Join, AClosedProgressWindowStaysClosedAndTheJoinGoesOn)
{
  make_set({1 << 20, 1 << 20, 1 << 20});
  bool shown_at_success = true;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind == "ask" && b.text.rfind("Vous", 0) == 0) Fl::add_timeout(0.0, close_progress);
    if (b == success) shown_at_success = progress.shown();
  };
  join({1, 0});
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(shown_at_success);
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(3, sortie, false), success, delete_question(3)}));
  EXPECT_EQ(read_file(sortie), whole());
}

TEST_F(Join, APressDuringTheJoinIsIgnored)
{
  make_set({1000, 1000});
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind == "ask") press();
  };
  join({1, 0});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(2, sortie, false), success, delete_question(2)}));
  EXPECT_EQ(read_file(sortie), whole());
}

// Two pieces of one kernel block and 7,232 bytes, and one of 20,000: piece
// 1 takes the kernel's calls 1 to 3 (a block, 7,232 bytes, then its end),
// piece 2 the calls 4 to 6, piece 3 the calls 7 and 8.
const size_t JOIN_PIECE = KERNEL_BLOCK + 7232;
const std::vector<size_t> JOIN_SET = {JOIN_PIECE, JOIN_PIECE, 20000};

// The kernel's faults, each kernel way.
class JoinKernelWays : public Join, public testing::WithParamInterface<Way> {};

// The kernel cannot copy here and says so at a piece's first copy, before a
// byte of it: the streams write the rest of the rebuilt file, after what
// the kernel wrote, and the join succeeds. Whatever the first call says,
// the streams find the real fault if there is one.
TEST_P(JoinKernelWays, AKernelRefusalAtAPiecesFirstCopyHandsTheRestToTheStreams)
{
  if (!way_copies_in(GetParam(), dir.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  make_set(JOIN_SET);
  for (int call : {1, 4})
    for (int error : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ETXTBSY, EBADF, EPERM, EIO, ENOSPC, 0}) {
      SCOPED_TRACE("call " + std::to_string(call) + ": " + (error ? strerror(error) : "0 bytes"));
      fake_nice::reset();
      unlink(sortie.c_str());
      inject({call, error}, GetParam());
      join({1, 0});
      EXPECT_EQ(fake_nice::boxes,
                (std::vector<Box>{confirm(3, sortie, false), success, delete_question(3)}));
      EXPECT_TRUE(read_file(sortie) == whole()) << "the rebuilt file differs";
      EXPECT_EQ(kernel_bytes, call == 1 ? 0 : (int64_t)JOIN_PIECE)
          << "the kernel copied the pieces before";
    }
  expect_pieces_untouched();
}

// Part way through a piece the kernel's error goes to its side: no room or
// no right to write is the rebuilt file's; any other (an I/O error above
// all) is the piece's when the piece cannot be read where the copy stopped,
// the rebuilt file's otherwise, and one that says the memory ran out says
// so. An interrupted call is made again.
TEST_P(JoinKernelWays, AKernelErrorPartWayIsReportedForItsSide)
{
  if (!way_copies_in(GetParam(), dir.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  make_set(JOIN_SET);
  enum Side { WRITE, WRITE_NO_MEMORY, READ, NONE };
  const struct Case {
    int error;
    bool source_lost;
    Side side;
  } cases[] = {
      {ENOSPC, false, WRITE}, {EDQUOT, false, WRITE}, {EFBIG, false, WRITE},
      {EROFS, false, WRITE},  {EPERM, false, WRITE},  {ENOSPC, true, WRITE},
      {EIO, false, WRITE},    {ENOMEM, false, WRITE_NO_MEMORY}, {EIO, true, READ},
      {EINVAL, true, READ},   {EINTR, false, NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(strerror(c.error)) + (c.source_lost ? ", piece lost" : ""));
    fake_nice::reset();
    unlink(sortie.c_str());
    inject({2, c.error, c.source_lost}, GetParam());
    join({1, 0});
    if (c.side == NONE) {
      EXPECT_EQ(fake_nice::boxes,
                (std::vector<Box>{confirm(3, sortie, false), success, delete_question(3)}));
      EXPECT_TRUE(read_file(sortie) == whole()) << "the rebuilt file differs";
    } else {
      const Box last = c.side == WRITE             ? write_failed(sortie)
                       : c.side == WRITE_NO_MEMORY ? write_failed(sortie, "\nPas assez de mémoire.")
                                                   : read_failed(piece(1));
      EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(3, sortie, false), last}));
      EXPECT_TRUE(list_dir(out).empty());
    }
    EXPECT_FALSE(progress.shown());
  }
  expect_pieces_untouched();
}

INSTANTIATE_TEST_SUITE_P(Ways, JoinKernelWays, testing::ValuesIn(kernel_ways), way_test_name);
