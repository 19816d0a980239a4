// The checksum file: written as sha256sum writes it, read back only when it
// is of that form for the set, never a user's file of the same name; the
// join refuses a set that is not the one listed or a piece that changed.
#include "engine_support.h"
#include "morcel/checksum.h"

#include <fcntl.h>

using namespace engine;

namespace {

const std::string hash_a(64, 'a');
const std::string hash_0(64, '0');

ChecksumFile read_text(const TempDir &dir, const std::string &text, const std::string &name,
                       std::map<int, std::string> *hashes)
{
  write_file(dir / "sums", text);
  return read_checksum_file((dir / "sums").c_str(), name.c_str(), hashes);
}

}  // namespace

TEST(ChecksumFile, TheHashIsSha256sumsAndTheLinesItsToo)
{
  TempDir dir;
  for (size_t size : {(size_t)0, (size_t)1, (size_t)(1 << 20) + 17}) {
    SCOPED_TRACE(size);
    write_file(dir / "f", pattern_bytes(size));
    const int fd = open((dir / "f").c_str(), O_RDONLY);
    std::string hex;
    ASSERT_EQ(sha256_of_file(fd, &hex), 0);
    close(fd);
    ASSERT_EQ(shell("cd '" + dir.path + "' && sha256sum f > line"), 0);
    EXPECT_EQ(checksum_line(hex, "f"), read_file(dir / "line"));
  }
  // Names with a backslash, a line feed or a carriage return, as sha256sum
  // escapes them.
  for (const std::string name : {"a\\b", "n\nl", "c\rr", "plain é"}) {
    SCOPED_TRACE(name);
    write_file(dir / name, "x");
    ASSERT_EQ(shell("cd '" + dir.path + "' && sha256sum \"$(printf '%s' '" + name + "')\" > line"), 0);
    const int fd = open((dir / name).c_str(), O_RDONLY);
    std::string hex;
    ASSERT_EQ(sha256_of_file(fd, &hex), 0);
    close(fd);
    EXPECT_EQ(checksum_line(hex, name), read_file(dir / "line"));
  }
}

// Ours: every line names a piece of this set, once, in sha256sum's text
// form; anything else at that name is the user's.
TEST(ChecksumFile, OnlyAFileOfTheSetsFormIsOurs)
{
  TempDir dir;
  const struct Case {
    const char *what;
    std::string text;
    ChecksumFile kind;
  } cases[] = {
      {"two pieces", hash_a + "  film.avi.m001\n" + hash_0 + "  film.avi.m002\n", CHECKSUMS_OURS},
      {"in any order", hash_0 + "  film.avi.m002\n" + hash_a + "  film.avi.m001\n", CHECKSUMS_OURS},
      {"no last line feed", hash_a + "  film.avi.m001", CHECKSUMS_OURS},
      {"piece 999", hash_a + "  film.avi.m999\n", CHECKSUMS_OURS},
      {"empty", "", CHECKSUMS_FOREIGN},
      {"the file itself", hash_a + "  film.avi\n", CHECKSUMS_FOREIGN},
      {"another set", hash_a + "  film.mkv.m001\n", CHECKSUMS_FOREIGN},
      {"piece 000", hash_a + "  film.avi.m000\n", CHECKSUMS_FOREIGN},
      {"a four-digit number", hash_a + "  film.avi.m0001\n", CHECKSUMS_FOREIGN},
      {"a piece twice", hash_a + "  film.avi.m001\n" + hash_0 + "  film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"upper-case hex", std::string(64, 'A') + "  film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"a short hash", hash_a.substr(1) + "  film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"binary mode", hash_a + " *film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"one space", hash_a + " film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"an empty line", hash_a + "  film.avi.m001\n\n", CHECKSUMS_FOREIGN},
      {"another tool's lines", "SHA256 (film.avi.m001) = " + hash_a + "\n", CHECKSUMS_FOREIGN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::map<int, std::string> hashes;
    EXPECT_EQ(read_text(dir, c.text, "film.avi", &hashes), c.kind);
    if (c.kind == CHECKSUMS_OURS) {
      EXPECT_FALSE(hashes.empty());
    }
  }
  std::map<int, std::string> hashes;
  read_text(dir, hash_0 + "  film.avi.m002\n" + hash_a + "  film.avi.m001\n", "film.avi", &hashes);
  EXPECT_EQ(hashes, (std::map<int, std::string>{{1, hash_a}, {2, hash_0}}));

  // An escaped name reads back as the name.
  EXPECT_EQ(read_text(dir, checksum_line(hash_a, "a\\b\n.m001"), "a\\b\n", &hashes), CHECKSUMS_OURS);
  EXPECT_EQ(hashes, (std::map<int, std::string>{{1, hash_a}}));

  // Nothing there, a link, a folder, a pipe.
  EXPECT_EQ(read_checksum_file((dir / "none").c_str(), "film.avi", &hashes), CHECKSUMS_ABSENT);
  write_file(dir / "real", hash_a + "  film.avi.m001\n");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(read_checksum_file((dir / "link").c_str(), "film.avi", &hashes), CHECKSUMS_FOREIGN);
  make_dir(dir / "folder");
  EXPECT_EQ(read_checksum_file((dir / "folder").c_str(), "film.avi", &hashes), CHECKSUMS_FOREIGN);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  NoHang no_hang(20);
  EXPECT_EQ(read_checksum_file((dir / "pipe").c_str(), "film.avi", &hashes), CHECKSUMS_FOREIGN);
}

namespace {

class Checked : public testing::Test {
public:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string sums = in + "/film.avi.sha256";
  const std::string sortie = out + "/film.avi";
  const std::string bytes = pattern_bytes(3500, 5);

  void SetUp() override
  {
    start_program();
    make_dir(in);
    make_dir(out);
  }

  std::string piece(int k) const { return in + "/" + piece_names("film.avi", k).back(); }

  // A set of four pieces made by our split, with its checksum file.
  void split_set()
  {
    write_file(dir / "film.avi", bytes);
    use_typed_size("1000", OCTET);
    choose(dir / "film.avi", in, false);
    fake_nice::answers = {1};
    press();
    ASSERT_EQ(list_dir(in).size(), 5u);
    fake_nice::reset();
  }

  void join(std::deque<int> answers)
  {
    choose(piece(1), out, true);
    fake_nice::answers = std::move(answers);
    press();
  }

  void expect_nothing_written()
  {
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"}) << "no temporary file";
    EXPECT_EQ(read_file(sortie), "the old file");
    EXPECT_FALSE(progress.shown());
  }
};

Box confirm(int n, const std::string &sortie)
{
  return ask("Vous êtes sur le point de rassembler " + std::to_string(n) + " fichiers dans:\n\n\"" +
             sortie + "\"\n\nCe fichier EXISTE et sera remplacé par le contenu des divisions.\n"
                      "Souhaitez vous continuer?");
}
Box missing(const std::string &piece, const std::string &sums)
{
  return alert("La division \"" + piece + "\" manque, alors que \"" + sums +
               "\" la compte dans l'ensemble.\n\nIl faut toutes les divisions pour rassembler le "
               "fichier...");
}
Box not_listed(const std::string &piece, const std::string &sums)
{
  return alert("La division \"" + piece + "\" n'est pas dans la liste de \"" + sums +
               "\".\n\nElle ne fait pas partie de cet ensemble: le programme ne peux rassembler "
               "ces divisions...");
}
Box damaged(const std::string &piece, const std::string &sums)
{
  return alert("La division \"" + piece + "\" est endommagée: sa somme de contrôle SHA-256 n'est "
               "pas celle de \"" + sums + "\".\n\nLe fichier n'a pas été rassemblé, les divisions "
               "restent telles quelles.");
}
const Box verified_success = message("L'opération de rassemblement finie avec succès!\n\nLes 4 "
                                     "divisions ont été vérifiées avec leurs sommes de contrôle "
                                     "SHA-256.");

}  // namespace

TEST_F(Checked, AVerifiedJoinSaysSoAndItsDeletionTakesTheChecksumFileToo)
{
  split_set();
  write_file(sortie, "the old file");
  join({1, 1});
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm(4, sortie), verified_success,
                              ask("voulez vous supprimer les fichiers des divisions de m001 à "
                                  "m004\net leur fichier de sommes de contrôle?"),
                              message("Les fichiers ont été supprimés avec succès!")}));
  EXPECT_TRUE(read_file(sortie) == bytes);
  EXPECT_TRUE(list_dir(in).empty()) << "the pieces and their checksum file went";
}

// A set that is not the one listed: refused before anything is asked or
// written, with the piece that is missing or not listed.
TEST_F(Checked, ASetThatIsNotTheListedOneIsRefusedByName)
{
  const struct Case {
    const char *what;
    std::function<void(Checked &)> spoil;
    std::function<Box(Checked &)> box;
  } cases[] = {
      {"the last piece missing", [](Checked &t) { unlink(t.piece(4).c_str()); },
       [](Checked &t) { return missing(t.piece(4), t.sums); }},
      {"an extra piece", [](Checked &t) { write_file(t.piece(5), "more"); },
       [](Checked &t) { return not_listed(t.piece(5), t.sums); }},
      {"a line too few",
       [](Checked &t) {
         std::string text = read_file(t.sums);
         text.erase(text.rfind('\n', text.size() - 2) + 1);
         write_file(t.sums, text);
       },
       [](Checked &t) { return not_listed(t.piece(4), t.sums); }},
      {"a line too many",
       [](Checked &t) { write_file(t.sums, read_file(t.sums) + hash_a + "  film.avi.m005\n"); },
       [](Checked &t) { return missing(t.piece(5), t.sums); }},
      // A gap is found before the list is read: refused all the same.
      {"a middle piece missing", [](Checked &t) { unlink(t.piece(2).c_str()); },
       [](Checked &) {
         return alert("Le programme n'a trouvé que le fichier m001.\nIl faut au moins deux "
                      "divisions pour faire un rassemblement...");
       }},
      {"the third piece missing", [](Checked &t) { unlink(t.piece(3).c_str()); },
       [](Checked &) {
         return alert("Le programme a trouvé un vide entre le fichier ayant l'extention m002 et "
                      "m004...\nIl y a probablement des fichiers qui manquent!");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' && mkdir '" + in + "'");
    split_set();
    write_file(sortie, "the old file");
    c.spoil(*this);
    join({});
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{c.box(*this)});
    expect_nothing_written();
    fake_nice::reset();
  }
}

// One byte changed in a piece: found while the pieces are copied, named,
// and the rebuilt file is not left behind; the pieces are not touched.
TEST_F(Checked, AFlippedByteIsFoundAndNothingIsRebuilt)
{
  for (Way way : {Way::all, Way::streams}) {
    for (int k : {1, 2, 4}) {
      for (Temp temp : {Temp::unnamed, Temp::named}) {
        SCOPED_TRACE(std::string(way_name(way)) + ", piece " + std::to_string(k) + ", " +
                     temp_name(temp));
        shell("rm -rf '" + in + "' && mkdir '" + in + "'");
        split_set();
        use_way(way);
        use_temp(temp);
        write_file(sortie, "the old file");
        std::string content = read_file(piece(k));
        content[content.size() / 2] ^= 0x10;
        write_file(piece(k), content);
        join({1});
        EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(4, sortie), damaged(piece(k), sums)}));
        expect_nothing_written();
        EXPECT_EQ(read_file(piece(k)), content) << "the damaged piece stays for the user to see";
        EXPECT_EQ(list_dir(in).size(), 5u);
        fake_nice::reset();
      }
    }
  }
}

// Sets without a checksum file of theirs join as they always did: one of
// GNU split, one whose checksum file went, one beside a file of the user's
// that has that name.
TEST_F(Checked, ASetWithoutItsChecksumFileJoinsAsBefore)
{
  const struct Case {
    const char *what;
    std::function<void(Checked &)> make;
  } cases[] = {
      {"GNU split's pieces",
       [](Checked &t) {
         write_file(t.dir / "film.avi", t.bytes);
         ASSERT_EQ(shell("split -b 1000 -a 3 -d --numeric-suffixes=1 '" + t.dir.path +
                         "/film.avi' '" + t.in + "/film.avi.m'"),
                   0);
       }},
      {"the checksum file removed", [](Checked &t) {
         t.split_set();
         unlink(t.sums.c_str());
       }},
      {"a user's file of that name", [](Checked &t) {
         t.split_set();
         write_file(t.sums, "notes of the user's\n");
       }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' && mkdir '" + in + "'");
    c.make(*this);
    write_file(sortie, "the old file");
    join({1, 0});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(4, sortie), message("L'opération de rassemblement finie avec succès!"),
                                ask("voulez vous supprimer les fichiers des divisions de m001 à m004?")}));
    EXPECT_TRUE(read_file(sortie) == bytes);
    fake_nice::reset();
  }
}

// A file of the user's at NAME.sha256 is never replaced nor removed: the
// split writes no checksum file then, and says so; one of ours from an
// earlier split is an old piece.
TEST_F(Checked, TheSplitNeverTakesAUsersChecksumFile)
{
  const std::string source = dir / "ubuntu.iso";
  const std::string theirs = in + "/ubuntu.iso.sha256";
  write_file(source, bytes);
  write_file(theirs, hash_a + "  ubuntu.iso\n");
  use_typed_size("1000", OCTET);
  choose(source, in, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes.back(),
            message("La division du fichier\n\n\"" + source + "\"\n\nen 4 parties réussie avec "
                    "succès !\n\n\"" + theirs + "\" existe déjà et n'est pas un fichier de sommes "
                    "de contrôle de ces divisions: il a été laissé tel quel, sans sommes de "
                    "contrôle."));
  EXPECT_EQ(read_file(theirs), hash_a + "  ubuntu.iso\n");
  EXPECT_EQ(list_dir(in).size(), 5u) << "four pieces and the user's file";

  // Ours, left by an earlier split whose pieces went: an old piece.
  const std::string ours = in + "/film.avi.sha256";
  write_file(ours, hash_a + "  film.avi.m001\n");
  fake_nice::reset();
  write_file(dir / "film.avi", bytes);
  choose(dir / "film.avi", in, false);
  fake_nice::answers = {1, 1};
  press();
  ASSERT_GE(fake_nice::boxes.size(), 2u);
  EXPECT_NE(fake_nice::boxes[1].text.find("par exemple:\n\"" + ours + "\""), std::string::npos)
      << fake_nice::boxes[1];
  EXPECT_TRUE(sha256sum_accepts(in, "film.avi"));
}

// A name so long that its pieces' names just fit, but not its checksum
// file's: the set is split all the same, without checksums, and the
// message says so.
TEST_F(Checked, ANameTooLongForItsChecksumFileIsSplitWithoutOne)
{
  const std::string name(NAME_MAX - 6, 'n');
  const std::string source = dir / name;
  write_file(source, bytes);
  use_typed_size("1000", OCTET);
  choose(source, in, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes.back(),
            message("La division du fichier\n\n\"" + source + "\"\n\nen 4 parties réussie avec "
                    "succès !\n\nLe nom de leur fichier de sommes de contrôle serait trop long: ces "
                    "divisions n'en ont pas."));
  EXPECT_EQ(list_dir(in), piece_names(name, 4));
}
