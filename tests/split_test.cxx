// The action button and the split: every exit with its messages in order,
// the stale pieces, the separator rule, and the faults that must leave
// nothing of the run behind and the source untouched.
#include "engine_support.h"
#include "morcel/engine/pieces.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

using namespace engine;

namespace {

Box confirm(const std::string &fichier, int n)
{
  return ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + fichier + "\"\n\nEn " +
             std::to_string(n) + " parties... Continuer?");
}
// The success of a split into folder, which names the checksum file there.
Box success(const std::string &fichier, int n, const std::string &folder)
{
  const std::string sums = folder + "/" + fichier.substr(fichier.rfind('/') + 1) + ".sha256";
  return message("La division du fichier\n\n\"" + fichier + "\"\n\nen " + std::to_string(n) +
                 " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des "
                 "divisions sont dans \"" + sums + "\".");
}
Box stale_question(const std::string &path)
{
  return ask("Le programme a trouvé quelques anciennes divisions du fichier à diviser.\n\npar "
             "exemple:\n\"" +
             path + "\"\n\nCes fichiers doivent être supprimés...\n\nLe souhaitez vous?");
}
const Box stale_refused = alert(
    "Si ces fichiers de divisions existent encore le\nprogramme ne peux diviser le fichier...");
const Box stale_removed =
    message("Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le fichier...");
Box open_failed(const std::string &path)
{
  return alert("Erreur dans l'ouverture du fichier \"" + path + "\" en écriture...");
}
Box write_failed(const std::string &path)
{
  return alert("Erreur dans l'écriture dans le fichier \"" + path +
               "\"...\nPeu être pas assez d'espace?\nOu disque protégé en écriture?...");
}
// The write failure whose errno says what ran out: its line instead of
// the guess about the disk.
Box write_failed(const std::string &path, const std::string &exhausted)
{
  return alert("Erreur dans l'écriture dans le fichier \"" + path + "\"..." + exhausted);
}
Box read_failed(const std::string &fichier)
{
  return alert("Erreur dans la lecture du fichier \"" + fichier +
               "\"...\nLe fichier a peut-être été modifié pendant la division.");
}
Box source_unreadable(const std::string &fichier)
{
  return alert("Erreur, le programme ne peux ouvrir le fichier \"" + fichier + "\" en lecture...\n");
}

class Split : public testing::Test {
protected:
  TempDir dir;
  const std::string src = dir / "src";
  const std::string out = dir / "out";
  const std::string source = src + "/film.avi";
  const std::string bytes = pattern_bytes(2500);

  void SetUp() override
  {
    start_program();
    make_dir(src);
    make_dir(out);
    write_file(source, bytes);
  }

  std::string piece(int k, const std::string &folder = "") const
  {
    return (folder.empty() ? out : folder) + "/" + piece_names("film.avi", k).back();
  }

  // Splits the source into out at a typed size in bytes.
  void split(const std::string &size, std::deque<int> answers, const std::string &folder = "")
  {
    use_typed_size(size, OCTET);
    choose(source, folder.empty() ? out : folder, false);
    fake_nice::answers = std::move(answers);
    press();
  }

  // The pieces of whole, and their checksum file, which sha256sum accepts.
  void expect_pieces_of(const std::string &whole, int64_t S, const std::string &folder = "")
  {
    const std::string where = folder.empty() ? out : folder;
    const int n = (int)((whole.size() + S - 1) / S);
    EXPECT_EQ(list_dir(where), with_sums(piece_names("film.avi", n)));
    for (int k = 1; k <= n; k++)
      EXPECT_EQ(read_file(piece(k, folder)), whole.substr((k - 1) * S, S)) << "piece " << k;
    EXPECT_TRUE(sha256sum_accepts(where, "film.avi"));
  }
  static std::vector<std::string> with_sums(std::vector<std::string> names)
  {
    names.push_back("film.avi.sha256");
    return names;
  }
};

// The faults, each way the copy can go.
class SplitWays : public Split, public testing::WithParamInterface<Way> {
protected:
  void SetUp() override
  {
    Split::SetUp();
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

TEST_F(Split, TheButtonChecksTheFileFieldThenTheFolderInEitherMode)
{
  for (bool join : {false, true}) {
    SCOPED_TRACE(join ? "join mode" : "split mode");
    struct Case {
      std::string fichier, chemin;
      Box box;
    } cases[] = {
        {"", out, alert("Vous devez avant tout sélectionner un fichier...")},
        {"", dir / "none", alert("Vous devez avant tout sélectionner un fichier...")},
        {source, dir / "none", alert("Le répertoire \"" + (dir / "none") + "\" est invalide...")},
        {source, source, alert("Le répertoire \"" + source + "\" est invalide...")},
        {source, "", alert("Le répertoire \"\" est invalide...")},
    };
    for (const Case &c : cases) {
      fake_nice::reset();
      choose(c.fichier, c.chemin, join);
      press();
      EXPECT_EQ(fake_nice::boxes, std::vector<Box>{c.box}) << c.fichier << " in " << c.chemin;
    }
  }
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_EQ(list_dir(src), std::vector<std::string>{"film.avi"});
}

// Every way the split stops before it writes: its boxes, and no trace.
TEST_F(Split, EachExitBeforeWritingShowsItsBoxesAndLeavesNoTrace)
{
  const std::string stale = piece(2);
  struct Case {
    const char *what;
    std::string fichier;
    std::string content;  // of the source, when it is made
    std::string size;     // typed, in bytes
    std::deque<int> answers;
    std::vector<Box> boxes;
    bool stale_piece = false;
  };
  const std::string folder_source = src + "/a folder";
  // Nobody writes to the pipe: an open that waited for a writer would hang.
  NoHang no_hang(20);
  const std::string pipe_source = src + "/pipe";
  const std::string empty = src + "/empty";
  make_dir(folder_source);
  ASSERT_EQ(mkfifo(pipe_source.c_str(), 0644), 0);
  write_file(empty, "");
  const std::string huge(400, '9');

  const Case cases[] = {
      {"size 0", source, bytes, "0", {},
       {alert("La taille \"0 Octet\" est trop petite...\nUne division doit faire au moins un "
              "octet.")}},
      {"size refused", source, bytes, "1.5", {}, {alert("Attention, pas de virgule dans les octets...")}},
      {"no such source", src + "/none", "", "1000", {}, {source_unreadable(src + "/none")}},
      {"source is a folder", folder_source, "", "1000", {}, {source_unreadable(folder_source)}},
      {"a named pipe", pipe_source, "", "1000", {}, {source_unreadable(pipe_source)}},
      {"empty source", empty, "", "1000", {},
       {alert("Erreur, le programme ne peux lire la taille du fichier...")}},
      {"999 S + 1", source, pattern_bytes(999001), "1000", {},
       {alert("Erreur, vous avez dépassé le seuil de 999 divisions...\n")}},
      {"exactly S", source, pattern_bytes(1000), "1000", {},
       {message("Après le calcul, la taille de ce fichier est de 1000 Octets. Elle ne dépasse "
                "même pas une division.")}},
      {"one byte", source, "x", "1000", {},
       {message("Après le calcul, la taille de ce fichier est de 1 Octets. Elle ne dépasse "
                "même pas une division.")}},
      {"size past 63 bits", source, pattern_bytes(5000), huge, {},
       {message("Après le calcul, la taille de ce fichier est de 4.88 Ko. Elle ne dépasse même "
                "pas une division.")}},
      {"confirmation refused", source, bytes, "1000", {0}, {confirm(source, 3)}},
      {"stale pieces kept", source, bytes, "1000", {1, 0},
       {confirm(source, 3), stale_question(stale), stale_refused}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    if (!c.content.empty()) write_file(c.fichier, c.content);
    if (c.stale_piece) write_file(stale, "old piece");
    const long redraws = progress_redraws;
    use_typed_size(c.size, OCTET);
    choose(c.fichier, out, false);
    fake_nice::answers = c.answers;
    press();
    EXPECT_EQ(fake_nice::boxes, c.boxes);
    EXPECT_TRUE(fake_nice::answers.empty()) << "every scripted answer was asked for";
    EXPECT_EQ(progress_redraws, redraws) << "the progress window was never started";
    EXPECT_FALSE(progress.shown());
    if (c.stale_piece) {
      EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi.m002"});
      EXPECT_EQ(read_file(stale), "old piece");
      unlink(stale.c_str());
    }
    EXPECT_TRUE(list_dir(out).empty());
    if (!c.content.empty()) {
      EXPECT_EQ(read_file(c.fichier), c.content) << "source untouched";
    }
  }
}

TEST_F(Split, WritesEveryPieceThenReportsWithTheWindowStillShown)
{
  hooks.sync_descriptor = instant_sync;
  bool shown_at_success = false;
  std::string general, fichier, label;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind != "message") return;
    shown_at_success = progress.shown();
    general = progress.pbar_general->label();
    fichier = progress.pbar_fichier->label();
    label = progress.lbl_fichier->label();
  };
  split("1000", {1});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), success(source, 3, out)}));
  expect_pieces_of(bytes, 1000);
  EXPECT_EQ(read_file(piece(3)).size(), 500u);
  EXPECT_TRUE(shown_at_success);
  EXPECT_EQ(general, "100%");
  EXPECT_EQ(fichier, "100%");
  EXPECT_EQ(label, "film.avi.m003") << "the piece line names the piece, not its folder";
  EXPECT_FALSE(progress.shown()) << "hidden once the box is closed";
  EXPECT_EQ(read_file(source), bytes);
}

// The success box names the checksum file the split wrote, by its full
// path; a split that writes none (the benchmark's) says only what it did.
TEST_F(Split, TheSuccessNamesTheChecksumFileItWrote)
{
  const std::string done = "La division du fichier\n\n\"" + source +
                           "\"\n\nen 3 parties réussie avec succès !";
  const struct Case {
    bool checksums;
    std::string text;
  } cases[] = {
      {true, done + "\n\nLes sommes de contrôle SHA-256 des divisions sont dans \"" + dir.path +
                 "/out/film.avi.sha256\"."},
      {false, done},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.checksums ? "checksums" : "no checksums");
    fake_nice::reset();
    shell("rm -f '" + out + "'/*");
    hooks.checksums = c.checksums;
    split("1000", {1});
    hooks.checksums = true;
    ASSERT_EQ(fake_nice::boxes.size(), 2u);
    EXPECT_EQ(fake_nice::boxes[1], message(c.text));
    EXPECT_EQ(access((out + "/film.avi.sha256").c_str(), F_OK) == 0, c.checksums);
  }
}

TEST_F(Split, NamesWithPercentAndAtShowLiterally)
{
  const std::string odd = src + "/100%s @home&.txt";
  write_file(odd, bytes);
  use_typed_size("2000", OCTET);
  choose(odd, out, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(odd, 2), success(odd, 2, out)}));
  std::vector<std::string> expected = piece_names("100%s @home&.txt", 2);
  expected.push_back("100%s @home&.txt.sha256");
  EXPECT_EQ(list_dir(out), expected);
  EXPECT_TRUE(sha256sum_accepts(out, "100%s @home&.txt"));
}

TEST_F(Split, AFirstPieceIsSplitLikeAnyFileAndAPlainNameGetsTheSuffix)
{
  for (const char *name : {"x.m001", "data"}) {
    fake_nice::reset();
    const std::string file = src + "/" + name;
    write_file(file, bytes);
    const std::string folder = dir / (std::string("out-") + name);
    make_dir(folder);
    use_typed_size("1000", OCTET);
    choose(file, folder, false);
    fake_nice::answers = {1};
    press();
    std::vector<std::string> expected = piece_names(name, 3);
    expected.push_back(name + std::string(".sha256"));
    EXPECT_EQ(list_dir(folder), expected);
    EXPECT_EQ(read_file(folder + "/" + name + ".m002"), bytes.substr(1000, 1000));
    EXPECT_TRUE(sha256sum_accepts(folder, name));
  }
}

TEST_F(Split, StalePiecesUpToNAreFoundAndEveryNumberIsRemovedOnYes)
{
  for (int k : {1, 5, 999}) write_file(piece(k), "stale " + std::to_string(k));
  write_file(out + "/film.avi.m1000", "not a piece name");
  split("1000", {1, 1});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), stale_question(piece(1)),
                                                stale_removed, success(source, 3, out)}));
  std::vector<std::string> expected = with_sums(piece_names("film.avi", 3));
  expected.insert(expected.begin() + 3, "film.avi.m1000");
  EXPECT_EQ(list_dir(out), expected) << "m005 and m999 removed, m1000 is no piece";
  EXPECT_EQ(read_file(piece(1)), bytes.substr(0, 1000));
}

// A join would take old pieces past the new count as part of the set: the
// question comes for them too, and names the first one found.
TEST_F(Split, StalePiecesAboveNAreFoundToo)
{
  for (int k : {4, 999}) {
    SCOPED_TRACE(k);
    fake_nice::reset();
    write_file(piece(k), "stale");
    write_file(piece(k == 4 ? 5 : 998), "stale");
    split("1000", {1, 0});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(source, 3), stale_question(piece(k == 4 ? 4 : 998)),
                                stale_refused}));
    EXPECT_EQ(list_dir(out).size(), 2u) << "no answer yes, nothing removed or written";
    fake_nice::reset();
    split("1000", {1, 1});
    EXPECT_EQ(fake_nice::boxes.back(), success(source, 3, out));
    expect_pieces_of(bytes, 1000);
    shell("rm -f '" + out + "'/*");
  }
}

// One separator unless the folder text ends in one; a trailing blank is
// part of the folder's name here.
TEST_F(Split, TheFolderTextGetsOneSeparatorUnlessItEndsInOne)
{
  const std::string blank = dir / "out ";
  make_dir(blank);
  struct Case {
    std::string chemin, first_piece;
  } cases[] = {
      {out, out + "/film.avi.m001"},
      {out + "/", out + "/film.avi.m001"},
      {blank, blank + "/film.avi.m001"},
      {dir.path + "/./out", dir.path + "/./out/film.avi.m001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chemin);
    fake_nice::reset();
    write_file(c.first_piece, "stale");
    split("1000", {1, 0}, c.chemin);
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), stale_question(c.first_piece),
                                                  stale_refused}));
    unlink(c.first_piece.c_str());
  }
  fake_nice::reset();
  split("1000", {1}, blank);
  expect_pieces_of(bytes, 1000, blank);
  EXPECT_TRUE(list_dir(out).empty());
}

// A folder at a piece name is an old piece that cannot be removed: the
// split says which name remains, and writes nothing.
TEST_F(Split, AFolderAtAPieceNameStopsTheSplitWithItsName)
{
  for (int k : {3, 1, 7}) {
    SCOPED_TRACE(k);
    fake_nice::reset();
    make_dir(piece(k));
    write_file(piece(k + 1), "old");
    split("1000", {1, 1});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(source, 3), stale_question(piece(k)),
                                alert("Le fichier \"" + piece(k) +
                                      "\" n'a pas pu être supprimé.\n\nSi ces fichiers de "
                                      "divisions existent encore le\nprogramme ne peux diviser "
                                      "le fichier...")}));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{piece_names("film.avi", k).back()})
        << "the other old piece went, the folder stays, nothing written";
    EXPECT_FALSE(progress.shown());
    rmdir(piece(k).c_str());
  }
  EXPECT_EQ(read_file(source), bytes);
}

// A file that came to a piece name after the old pieces were removed was
// not made by this run: the split fails to create that piece, and the
// clean-up leaves that file as it is.
TEST_F(Split, AFileThatCameMeanwhileStopsTheSplitAndStays)
{
  for (int k : {2, 1}) {
    SCOPED_TRACE(k);
    fake_nice::reset();
    write_file(piece(5), "old");
    bool shown_at_warning = false;
    fake_nice::on_box = [&, k](const Box &b) {
      if (b == stale_removed) write_file(piece(k), "someone else's");
      if (b.kind == "alert") shown_at_warning = progress.shown();
    };
    split("1000", {1, 1});
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), stale_question(piece(5)),
                                                  stale_removed, open_failed(piece(k))}));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{piece_names("film.avi", k).back()});
    EXPECT_EQ(read_file(piece(k)), "someone else's");
    EXPECT_TRUE(shown_at_warning);
    EXPECT_FALSE(progress.shown());
    unlink(piece(k).c_str());
  }
}

TEST_P(SplitWays, AFullDiskStopsTheSplitAndRemovesEveryPieceOfTheRun)
{
  // 48 pages, the source on the same disk as the pieces (the kernel copies
  // within one file system): the source takes 30 pages, piece 1 10, and
  // piece 2 finds 8 of its 10.
  SmallDisk disk(dir / "disk", "192k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string whole = pattern_bytes(120000);
  const std::string on_disk = disk.path + "/film.avi";
  write_file(on_disk, whole);
  const Box room_question =
      ask_default_no("Il n'y a que 72.00 Ko de libre dans le dossier \"" + disk.path +
                     "\", il en faut 117.19 Ko.\n\nSouhaitez vous continuer quand même?");
  for (Temp temp : {Temp::unnamed, Temp::named}) {
    SCOPED_TRACE(temp);
    fake_nice::reset();
    kernel_bytes = 0;
    use_temp(temp);
    use_typed_size("40000", OCTET);
    choose(on_disk, disk.path, false);
    // Told that the room is short, the user goes on all the same.
    fake_nice::answers = {1, 1};
    press();
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(on_disk, 3), room_question,
                                                  write_failed(piece(2, disk.path))}));
    EXPECT_EQ(list_dir(disk.path), std::vector<std::string>{"film.avi"}) << "piece 1 went too";
    EXPECT_EQ(read_file(on_disk), whole);
    EXPECT_FALSE(progress.shown());
    if (GetParam() != Way::streams) {
      EXPECT_GE(kernel_bytes, 40000) << "piece 1 went through the kernel";
      EXPECT_LT(kernel_bytes, 80000);
    }
  }
}

TEST_P(SplitWays, AWriteRefusedPastTheFileSizeLimitStopsTheSplit)
{
  const std::string whole = pattern_bytes(250000);
  write_file(source, whole);
  for (Temp temp : {Temp::unnamed, Temp::named}) {
    SCOPED_TRACE(temp);
    fake_nice::reset();
    kernel_bytes = 0;
    use_temp(temp);
    {
      FileSizeLimit limit(50000);
      split("100000", {1});
    }
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), write_failed(piece(1))}));
    EXPECT_TRUE(list_dir(out).empty()) << "no temporary file";
    EXPECT_EQ(read_file(source), whole);
    expect_kernel_copied(50000);
  }
}

// The last bytes of a piece sit in the stream's buffer until it is closed:
// a failed close is a failed write, not a success over a short piece. Only
// the streams hold bytes back: the kernel's copy meets the limit itself.
TEST_F(Split, AFailedCloseIsAFailedWrite)
{
  use_way(Way::streams);
  const size_t S = COPY_BLOCK + 100;
  const std::string whole = pattern_bytes(2 * S);
  write_file(source, whole);
  FileSizeLimit limit(COPY_BLOCK + 32);
  {
    // What the split meets: both blocks accepted, the close refused.
    FILE *f = writing_stream(create_new_file((dir / "premise").c_str()));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(whole.data(), 1, COPY_BLOCK, f), (size_t)COPY_BLOCK);
    ASSERT_EQ(fwrite(whole.data(), 1, 100, f), 100u);
    ASSERT_NE(fclose(f), 0);
    unlink((dir / "premise").c_str());
  }
  split(std::to_string(S), {1});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 2), write_failed(piece(1))}));
  EXPECT_TRUE(list_dir(out).empty());
}

// L is measured before the confirmation, so a source cut down while the
// question is shown is shorter than measured when the copy reads it. The
// source is larger than the stream's own buffer, which may already hold
// its start.
TEST_P(SplitWays, ASourceThatShrinksIsReportedAndNothingOfTheRunRemains)
{
  const std::string whole = pattern_bytes(60000);
  for (size_t left : {30000u, 40000u, 20000u, 0u}) {
    SCOPED_TRACE(left);
    fake_nice::reset();
    kernel_bytes = 0;
    write_file(source, whole);
    fake_nice::on_box = [&](const Box &b) {
      if (b.kind == "ask") truncate(source.c_str(), (off_t)left);
    };
    split("20000", {1});
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), read_failed(source)}));
    EXPECT_TRUE(list_dir(out).empty());
    EXPECT_EQ(read_file(source), whole.substr(0, left)) << "the split never writes its source";
    EXPECT_FALSE(progress.shown());
    expect_kernel_copied((int64_t)left);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SplitWays, testing::ValuesIn(every_way),
                         way_test_name);

// Pieces of one kernel block and 7,232 bytes, the last of 20,000: piece 1
// takes the kernel's calls 1 and 2, piece 2 the calls 3 and 4, and piece 3
// the call 5.
const int SPLIT_S = KERNEL_BLOCK + 7232;
const size_t SPLIT_LENGTH = 2 * SPLIT_S + 20000;

// The kernel's faults, each kernel way.
class SplitKernelWays : public Split, public testing::WithParamInterface<Way> {};

// The kernel cannot copy here (another file system, a device, a sandbox, a
// kernel without it...) and says so at a piece's first copy, before a byte
// of it: the streams write that piece on from where the kernel stopped, the
// next piece goes back to the kernel, and the split succeeds. Whatever the
// first call says, the streams find the real fault if there is one.
TEST_P(SplitKernelWays, AKernelRefusalAtAPiecesFirstCopyHandsThatPieceToTheStreams)
{
  if (!way_copies_in(GetParam(), dir.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  const std::string whole = pattern_bytes(SPLIT_LENGTH);
  write_file(source, whole);
  for (int call : {1, 3})
    for (int error : {EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ETXTBSY, EBADF, EPERM, EIO, ENOSPC, 0}) {
      SCOPED_TRACE("call " + std::to_string(call) + ": " + (error ? strerror(error) : "0 bytes"));
      fake_nice::reset();
      shell("rm -f '" + out + "'/*");
      inject({call, error}, GetParam());
      split(std::to_string(SPLIT_S), {1});
      EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), success(source, 3, out)}));
      expect_pieces_of(whole, SPLIT_S);
      EXPECT_EQ(kernel_bytes, (int64_t)SPLIT_LENGTH - SPLIT_S)
          << "the two other pieces went through the kernel";
    }
}

// Part way through a piece the kernel's error goes to its side: no room or
// no right to write is the piece's; any other (an I/O error above all) is
// the source's when the source cannot be read where the copy stopped, the
// piece's otherwise, and one that says the memory ran out says so. An
// interrupted call is made again.
TEST_P(SplitKernelWays, AKernelErrorPartWayIsReportedForItsSide)
{
  if (!way_copies_in(GetParam(), dir.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  const std::string whole = pattern_bytes(SPLIT_LENGTH);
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
    SCOPED_TRACE(std::string(strerror(c.error)) + (c.source_lost ? ", source lost" : ""));
    fake_nice::reset();
    shell("rm -f '" + out + "'/*");
    write_file(source, whole);
    inject({2, c.error, c.source_lost}, GetParam());
    split(std::to_string(SPLIT_S), {1});
    const Box last = c.side == WRITE             ? write_failed(piece(1))
                     : c.side == WRITE_NO_MEMORY ? write_failed(piece(1), "\nPas assez de mémoire.")
                     : c.side == READ            ? read_failed(source)
                                                 : success(source, 3, out);
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), last}));
    if (c.side == NONE)
      expect_pieces_of(whole, SPLIT_S);
    else
      EXPECT_TRUE(list_dir(out).empty());
    EXPECT_EQ(read_file(source), whole);
    EXPECT_FALSE(progress.shown());
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SplitKernelWays, testing::ValuesIn(kernel_ways), way_test_name);

// Pieces of a source that changed during the split hold no version of it:
// grown, or rewritten in place (same length, a new time), it is the read
// error, and nothing of the run remains.
TEST_F(Split, ASourceThatChangesDuringTheSplitIsReported)
{
  const struct Case {
    const char *what;
    std::string content;
  } cases[] = {{"grown", bytes + "more"}, {"rewritten", pattern_bytes(2500, 9)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    write_file(source, bytes);
    // The file's time must move even within one clock tick.
    struct timespec earlier[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, source.c_str(), earlier, 0);
    fake_nice::on_box = [&](const Box &b) {
      if (b.kind == "ask") write_file(source, c.content);
    };
    split("1000", {1});
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), read_failed(source)}));
    EXPECT_TRUE(list_dir(out).empty());
    EXPECT_FALSE(progress.shown());
  }
}

namespace {
int hides = 0;
// Closes the progress window as the user would, once it is on the screen.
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

TEST_F(Split, AClosedProgressWindowComesBackAndTheSplitGoesOn)
{
  const std::string whole = pattern_bytes(3 << 20);
  write_file(source, whole);
  bool shown_at_success = false;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind == "ask") Fl::add_timeout(0.0, close_progress);
    if (b.kind == "message") shown_at_success = progress.shown();
  };
  split("1048576", {1});
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(shown_at_success);
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), success(source, 3, out)}));
  expect_pieces_of(whole, 1048576);
}

TEST_F(Split, APressDuringTheSplitIsIgnoredAndTheNextOneWorks)
{
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind == "ask") press();
  };
  split("1000", {1});
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(source, 3), success(source, 3, out)}));
  expect_pieces_of(bytes, 1000);

  fake_nice::reset();
  split("1000", {1, 0});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(source, 3), stale_question(piece(1)), stale_refused}));
}

// A piece path longer than a path can be is never cut into another name:
// piece 1 cannot be opened, and nothing is made anywhere.
TEST_F(Split, APiecePathTooLongForTheSystemFailsAtTheFirstPiece)
{
  std::string deep = out;
  const std::string step(200, 'd');
  while (deep.size() + step.size() + 1 < PATH_MAX - 1) {
    deep += "/" + step;
    ASSERT_EQ(shell("cd '" + deep.substr(0, deep.size() - step.size() - 1) + "' && mkdir " + step),
              0);
  }
  const std::string name(250, 'n');
  const std::string file = src + "/" + name;
  write_file(file, bytes);
  use_typed_size("1000", OCTET);
  choose(file, deep, false);
  fake_nice::answers = {1};
  press();
  const std::string path = deep + "/" + name + ".m001";
  ASSERT_GE(path.size(), (size_t)PATH_MAX);
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[0], confirm(file, 3));
  const Box whole = open_failed(path);
  EXPECT_EQ(fake_nice::boxes[1].kind, "alert");
  EXPECT_EQ(fake_nice::boxes[1].text, whole.text.substr(0, FN_MESSAGE_MAX)) << "cut to the box";
  EXPECT_EQ(shell("find '" + out + "' -type f | grep -q ."), 1) << "no file made";
}
