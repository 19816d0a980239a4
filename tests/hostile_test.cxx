// Whatever sits at a name the program meets: a file of any kind or rights,
// a link, a named pipe, a device, a folder. At an old piece's name, at the
// rebuilt name, as the command-line file or the chooser's result: nothing
// that is not this run's loses a byte, nothing is written outside the
// chosen folder, nothing hangs, and no success is reported for a wrong
// result. Each case runs under a timeout.
#include "engine_support.h"

#include <sys/mount.h>
#include <sys/sysmacros.h>

using namespace engine;

namespace {

enum class Kind { regular, write_only, link_elsewhere, dangling_link, hard_link, fifo, device, folder };
const Kind kinds[] = {Kind::regular,   Kind::write_only, Kind::link_elsewhere, Kind::dangling_link,
                      Kind::hard_link, Kind::fifo,       Kind::device,         Kind::folder};
const char *kind_name(Kind k)
{
  switch (k) {
  case Kind::regular: return "a regular file";
  case Kind::write_only: return "a file the user may write but not read";
  case Kind::link_elsewhere: return "a link to a file elsewhere";
  case Kind::dangling_link: return "a dangling link";
  case Kind::hard_link: return "a hard link to a file elsewhere";
  case Kind::fifo: return "a named pipe";
  case Kind::device: return "a character device";
  case Kind::folder: return "a folder";
  }
  return "";
}

class Hostile : public testing::Test {
protected:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string elsewhere = dir / "elsewhere.txt";
  const std::string nowhere = dir / "nowhere.txt";  // where a dangling link points
  const std::string source = in + "/film.avi";
  const std::string bytes = pattern_bytes(2500);
  NoHang no_hang{60};

  void SetUp() override
  {
    start_program();
    make_dir(in);
    make_dir(out);
    write_file(source, bytes);
    write_file(elsewhere, "a file of the user's, elsewhere");
  }

  // Puts a thing of that kind at path. The write-only file belongs to the
  // user nobody, who runs the operation then (see as_user).
  void make(Kind kind, const std::string &path)
  {
    switch (kind) {
    case Kind::regular: write_file(path, "an old file"); break;
    case Kind::write_only:
      write_file(path, "write only");
      chmod(path.c_str(), 0200);
      chown(path.c_str(), AsNobody::uid, AsNobody::uid);
      break;
    case Kind::link_elsewhere: ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); break;
    case Kind::dangling_link: ASSERT_EQ(symlink(nowhere.c_str(), path.c_str()), 0); break;
    case Kind::hard_link: ASSERT_EQ(link(elsewhere.c_str(), path.c_str()), 0); break;
    case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::device: ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); break;
    case Kind::folder: make_dir(path); break;
    }
  }

  // The files elsewhere are never touched, and nothing appears where a
  // dangling link points.
  void expect_elsewhere_untouched()
  {
    EXPECT_EQ(read_file(elsewhere), "a file of the user's, elsewhere");
    EXPECT_FALSE(name_taken(nowhere.c_str())) << "nothing written through a dangling link";
  }

  std::string piece(const std::string &folder, int k)
  {
    return folder + "/" + piece_names("film.avi", k).back();
  }
};

// The folders are the user nobody's, who reaches them from the top of the
// test's own, so that a file the user may not read is met as an ordinary
// user meets it.
struct AsUser {
  std::unique_ptr<AsNobody> nobody;
  AsUser(const std::string &top, const std::vector<std::string> &folders)
  {
    chmod(top.c_str(), 0755);
    for (const std::string &f : folders) chown(f.c_str(), AsNobody::uid, AsNobody::uid);
    nobody = std::make_unique<AsNobody>(folders.front());
  }
  bool active() const { return nobody->active; }
};

Box confirm_split(const std::string &fichier, int n)
{
  return ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + fichier + "\"\n\nEn " +
             std::to_string(n) + " parties... Continuer?");
}
Box stale_question(const std::string &path)
{
  return ask("Le programme a trouvé quelques anciennes divisions du fichier à diviser.\n\npar "
             "exemple:\n\"" +
             path + "\"\n\nCes fichiers doivent être supprimés...\n\nLe souhaitez vous?");
}
const Box stale_removed =
    message("Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le fichier...");
const Box stale_refused = alert(
    "Si ces fichiers de divisions existent encore le\nprogramme ne peux diviser le fichier...");
// The success of a split into folder, which names the checksum file there.
Box split_success(const std::string &fichier, int n, const std::string &folder)
{
  const std::string sums = folder + "/" + fichier.substr(fichier.rfind('/') + 1) + ".sha256";
  return message("La division du fichier\n\n\"" + fichier + "\"\n\nen " + std::to_string(n) +
                 " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des "
                 "divisions sont dans \"" + sums + "\".");
}
Box not_removed(const std::string &path)
{
  return alert("Le fichier \"" + path +
               "\" n'a pas pu être supprimé.\n\nSi ces fichiers de divisions existent encore "
               "le\nprogramme ne peux diviser le fichier...");
}
Box confirm_join(int n, const std::string &sortie, bool exists)
{
  return ask("Vous êtes sur le point de rassembler " + std::to_string(n) + " fichiers dans:\n\n\"" +
             sortie + "\"\n\nCe fichier" + (exists ? " EXISTE et " : " ") +
             "sera remplacé par le contenu des divisions.\nSouhaitez vous continuer?");
}
Box output_unwritable(const std::string &sortie)
{
  return alert("Le fichier: \"" + sortie + "\"\n\nne peux être ouvert en écriture...");
}
Box piece_unreadable(const std::string &piece)
{
  return alert("Le fichier \"" + piece +
               "\"\n\nne peux être ouvert en lecture...\n\nL'opération ne peux continuer...\n");
}

}  // namespace

// Old pieces of any kind, below the new count, just past it and far above
// it: found, named, and removed on yes (the thing at the name, never what
// a link points to); a folder stays and stops the split; on no, nothing
// changes. Then the new set is exactly the pieces and their checksums.
TEST_F(Hostile, AnythingAtAnOldPieceNameIsFoundAndOnlyItIsRemoved)
{
  for (Kind kind : kinds) {
    for (int k : {2, 4, 999}) {
      SCOPED_TRACE(std::string(kind_name(kind)) + " at piece " + std::to_string(k));
      for (int answer : {0, 1}) {
        fake_nice::reset();
        shell("rm -rf '" + out + "' && mkdir '" + out + "'");
        make(kind, piece(out, k));
        AsUser user(dir.path, {in, out});
        if (kind == Kind::write_only && !user.active()) GTEST_SKIP() << "cannot drop root's rights";
        if (kind != Kind::write_only) user.nobody->restore();
        use_typed_size("1000", OCTET);
        choose(source, out, false);
        fake_nice::answers = {1, answer};
        press();
        user.nobody->restore();
        std::vector<Box> expected = {confirm_split(source, 3), stale_question(piece(out, k))};
        if (!answer) {
          expected.push_back(stale_refused);
          EXPECT_EQ(fake_nice::boxes, expected);
          EXPECT_EQ(list_dir(out), std::vector<std::string>{piece_names("film.avi", k).back()});
        } else if (kind == Kind::folder) {
          expected.push_back(not_removed(piece(out, k)));
          EXPECT_EQ(fake_nice::boxes, expected);
          EXPECT_EQ(list_dir(out), std::vector<std::string>{piece_names("film.avi", k).back()});
        } else {
          expected.push_back(stale_removed);
          expected.push_back(split_success(source, 3, out));
          EXPECT_EQ(fake_nice::boxes, expected);
          std::vector<std::string> set = piece_names("film.avi", 3);
          set.push_back("film.avi.sha256");
          EXPECT_EQ(list_dir(out), set);
          EXPECT_TRUE(read_file(piece(out, 2)) == bytes.substr(1000, 1000));
        }
        expect_elsewhere_untouched();
        EXPECT_EQ(read_file(source), bytes);
      }
    }
  }
}

// An old piece that is the source itself, through a link of either kind:
// removing it would be harmless, but splitting a file into itself is never
// what the user meant.
TEST_F(Hostile, APieceNameThatIsTheSourceStopsTheSplit)
{
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    fake_nice::reset();
    const std::string p = piece(in, 2);
    ASSERT_EQ(hard ? link(source.c_str(), p.c_str()) : symlink(source.c_str(), p.c_str()), 0);
    use_typed_size("1000", OCTET);
    choose(source, in, false);
    fake_nice::answers = {1};
    press();
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm_split(source, 3),
                                alert("La division:\n\"" + p +
                                      "\"\nest le fichier à diviser lui-même.\n\nLe programme ne "
                                      "peux diviser un fichier dans lui-même...")}));
    EXPECT_EQ(list_dir(in), (std::vector<std::string>{"film.avi", "film.avi.m002"}));
    EXPECT_EQ(read_file(source), bytes);
    unlink(p.c_str());
  }
}

// Old pieces that cannot be removed (a read-only disk): the split says
// which one remains instead of saying they are gone, and writes nothing.
TEST_F(Hostile, OldPiecesThatCannotBeRemovedAreNamed)
{
  SmallDisk disk(dir / "ro", "1m");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here";
  write_file(piece(disk.path, 2), "old");
  write_file(piece(disk.path, 7), "old");
  ASSERT_EQ(mount("tmpfs", disk.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  use_typed_size("1000", OCTET);
  choose(source, disk.path, false);
  fake_nice::answers = {1, 1};
  press();
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm_split(source, 3),
                                                stale_question(piece(disk.path, 2)),
                                                not_removed(piece(disk.path, 2))}));
  EXPECT_EQ(list_dir(disk.path), (std::vector<std::string>{"film.avi.m002", "film.avi.m007"}));
}

// At the rebuilt name: a file or a link is replaced (the link itself, never
// what it points to), since the question said it would be; a named pipe, a
// device or a folder can never be, and the join says so before asking
// anything. Either way nothing blocks and nothing elsewhere changes.
TEST_F(Hostile, AtTheRebuiltNameAFileOrALinkIsReplacedAndNothingElseIs)
{
  ASSERT_EQ(shell("cd '" + in + "' && split -b 1000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m"),
            0);
  const std::string sortie = out + "/film.avi";
  for (Kind kind : kinds) {
    SCOPED_TRACE(kind_name(kind));
    fake_nice::reset();
    shell("rm -rf '" + out + "' && mkdir '" + out + "'");
    make(kind, sortie);
    AsUser user(dir.path, {out, in});
    if (kind == Kind::write_only && !user.active()) GTEST_SKIP() << "cannot drop root's rights";
    if (kind != Kind::write_only) user.nobody->restore();
    choose(piece(in, 1), out, true);
    fake_nice::answers = {1, 0};
    press();
    user.nobody->restore();
    const bool replaceable = kind != Kind::fifo && kind != Kind::device && kind != Kind::folder;
    if (replaceable) {
      ASSERT_EQ(fake_nice::boxes.size(), 3u);
      EXPECT_EQ(fake_nice::boxes[0], confirm_join(3, sortie, true));
      EXPECT_EQ(fake_nice::boxes[1].kind, "message");
      struct stat st;
      ASSERT_EQ(lstat(sortie.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "a file of its own now";
      EXPECT_TRUE(read_file(sortie) == bytes);
    } else {
      EXPECT_EQ(fake_nice::boxes, std::vector<Box>{output_unwritable(sortie)});
    }
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"}) << "no temporary file";
    expect_elsewhere_untouched();
  }
}

// The rebuilt name is one of the pieces, through a link: the join refuses
// before it writes a byte, and every piece stays as it was.
TEST_F(Hostile, ARebuiltNameThatIsAPieceStopsTheJoin)
{
  ASSERT_EQ(shell("cd '" + in + "' && split -b 1000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m"),
            0);
  unlink(source.c_str());
  const std::string sortie = in + "/film.avi";
  struct Case {
    const char *what;
    int piece;
    bool hard;
  } cases[] = {{"a link to piece 1", 1, false}, {"a hard link to piece 2", 2, true},
               {"a link to the last piece", 3, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_nice::reset();
    const std::string target = piece(in, c.piece);
    ASSERT_EQ(c.hard ? link(target.c_str(), sortie.c_str()) : symlink(target.c_str(), sortie.c_str()), 0);
    choose(piece(in, 1), in, true);
    press();
    EXPECT_EQ(fake_nice::boxes,
              std::vector<Box>{alert("Le fichier rassemblé:\n\"" + sortie + "\"\nest la division \"" +
                                     target + "\" elle-même.\n\nLe programme ne peux rassembler "
                                              "des divisions dans l'une d'elles...")});
    for (int k = 1; k <= 3; k++)
      EXPECT_TRUE(read_file(piece(in, k)) == bytes.substr((k - 1) * 1000, 1000)) << "piece " << k;
    unlink(sortie.c_str());
  }
}

// A piece that is no file to read: refused by name before anything is
// written, and the file at the rebuilt name stays. A device never feeds the
// join for ever, a pipe never blocks it.
TEST_F(Hostile, APieceThatIsNoFileIsRefusedByName)
{
  const std::string sortie = out + "/film.avi";
  const struct Case {
    Kind kind;
    int k;
  } cases[] = {{Kind::fifo, 2}, {Kind::device, 2}, {Kind::folder, 2}, {Kind::dangling_link, 3}, {Kind::fifo, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(kind_name(c.kind)) + " as piece " + std::to_string(c.k));
    fake_nice::reset();
    shell("rm -rf '" + in + "'/film.avi.m*");
    ASSERT_EQ(shell("cd '" + in + "' && split -b 1000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m"),
              0);
    unlink(piece(in, c.k).c_str());
    make(c.kind, piece(in, c.k));
    write_file(sortie, "the old file");
    choose(piece(in, 1), out, true);
    press();
    const Box expected = c.k == 1 ? alert("Le fichier: \n\"" + piece(in, 1) + "\"\nn'existe pas...")
                                  : piece_unreadable(piece(in, c.k));
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{expected});
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(read_file(sortie), "the old file");
  }
}

// /dev/zero given as a piece through a link: never read until the disk is
// full.
TEST_F(Hostile, ALinkToADeviceAsAPieceIsRefused)
{
  ASSERT_EQ(shell("cd '" + in + "' && split -b 1000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m"),
            0);
  unlink(piece(in, 2).c_str());
  ASSERT_EQ(symlink("/dev/zero", piece(in, 2).c_str()), 0);
  choose(piece(in, 1), out, true);
  press();
  EXPECT_EQ(fake_nice::boxes, std::vector<Box>{piece_unreadable(piece(in, 2))});
  EXPECT_TRUE(list_dir(out).empty());
}

// A named pipe where the join probes for a gap is a piece that exists: the
// gap is reported, and the probe never waits on it.
TEST_F(Hostile, AGapProbeNeverWaitsOnAPipe)
{
  for (int k = 1; k <= 3; k++) write_file(piece(in, k), "piece");
  make(Kind::fifo, piece(in, 5));
  choose(piece(in, 1), out, true);
  press();
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le programme a trouvé un vide entre le fichier ayant "
                                   "l'extention m003 et m005...\nIl y a probablement des fichiers "
                                   "qui manquent!")});
}

// A piece the user may not read, met as an ordinary user: it is counted
// (the last one too, which a count that skipped it would leave out of the
// rebuilt file without a word), then refused by name before any question,
// and the old file at the rebuilt name stays.
TEST_F(Hostile, APieceTheUserMayNotReadStopsTheJoinAndTheOldFileStays)
{
  const std::string sortie = out + "/film.avi";
  for (int k : {2, 3}) {
    SCOPED_TRACE("piece " + std::to_string(k) + " of 3");
    fake_nice::reset();
    shell("rm -f '" + in + "'/film.avi.m*");
    ASSERT_EQ(shell("cd '" + in + "' && split -b 1000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m"),
              0);
    chmod(piece(in, k).c_str(), 0200);
    chown(piece(in, k).c_str(), AsNobody::uid, AsNobody::uid);
    write_file(sortie, "the old file");
    AsUser user(dir.path, {out, in});
    if (!user.active()) GTEST_SKIP() << "cannot drop root's rights";
    choose(piece(in, 1), out, true);
    press();
    user.nobody->restore();
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{piece_unreadable(piece(in, k))}));
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(read_file(sortie), "the old file");
  }
}

// The command line and the chooser take only a file to read: anything else
// gets the warning of its place, at once.
TEST_F(Hostile, TheCommandLineAndTheChooserTakeOnlyAFile)
{
  for (Kind kind : kinds) {
    SCOPED_TRACE(kind_name(kind));
    const std::string path = in + "/given";
    shell("rm -rf '" + path + "'");
    make(kind, path);
    const bool file = kind == Kind::regular || kind == Kind::link_elsewhere || kind == Kind::hard_link;
    AsUser user(dir.path, {in});
    if (kind == Kind::write_only && !user.active()) GTEST_SKIP() << "cannot drop root's rights";
    if (kind != Kind::write_only) user.nobody->restore();

    fake_nice::reset();
    I->input_fichier->value("");
    fake_nice::chooser_results = {path};
    I->btn_browse_file->do_callback();
    EXPECT_EQ(fake_nice::boxes,
              file ? std::vector<Box>{} : std::vector<Box>{alert("Le fichier\n" + path + "\nn'existe pas...")});
    EXPECT_EQ(std::string(I->input_fichier->value()), file ? path : "");

    fake_nice::reset();
    std::vector<char *> argv = {(char *)"morcelix", (char *)path.c_str(), nullptr};
    get_arguments(2, argv.data());
    EXPECT_EQ(fake_nice::boxes,
              file ? std::vector<Box>{}
                   : std::vector<Box>{alert("Erreur, le programme ne peux ouvrir le fichier:\n" +
                                            path + "\n(passé en arguments...)")});
    user.nobody->restore();
    expect_elsewhere_untouched();
  }
}
