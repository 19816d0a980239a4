// The checksum file: written as sha256sum writes it, read back as sha256sum
// reads it, and taken by a split only when it is the set's alone; the join
// refuses a set that is not the one listed, a piece or a rebuilt file that
// changed, and a checksum file it cannot read through.
#include "engine_support.h"
#include "morcel/engine/checksum.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>

using namespace engine;

namespace {

const std::string hash_a(64, 'a');
const std::string hash_0(64, '0');

ChecksumFile read_text(const TempDir &dir, const std::string &text, const std::string &name,
                       ChecksumList *list)
{
  write_file(dir / "sums", text);
  return read_checksum_file((dir / "sums").c_str(), name.c_str(), list);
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

// Ours: every line names a piece of this set, in any form sha256sum reads;
// a file that names neither a piece nor the rebuilt file is the user's.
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
      {"the file itself", hash_a + "  film.avi\n", CHECKSUMS_WHOLE},
      {"another set", hash_a + "  film.mkv.m001\n", CHECKSUMS_FOREIGN},
      {"piece 000", hash_a + "  film.avi.m000\n", CHECKSUMS_FOREIGN},
      {"a four-digit number", hash_a + "  film.avi.m0001\n", CHECKSUMS_FOREIGN},
      {"a piece twice", hash_a + "  film.avi.m001\n" + hash_0 + "  film.avi.m001\n", CHECKSUMS_OURS},
      {"upper-case hex", std::string(64, 'A') + "  film.avi.m001\n", CHECKSUMS_OURS},
      {"a short hash", hash_a.substr(1) + "  film.avi.m001\n", CHECKSUMS_FOREIGN},
      {"binary mode", hash_a + " *film.avi.m001\n", CHECKSUMS_OURS},
      {"one space", hash_a + " film.avi.m001\n", CHECKSUMS_OURS},
      {"an empty line", hash_a + "  film.avi.m001\n\n", CHECKSUMS_PIECES},
      {"another tool's lines", "SHA256 (film.avi.m001) = " + hash_a + "\n", CHECKSUMS_OURS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChecksumList list;
    EXPECT_EQ(read_text(dir, c.text, "film.avi", &list), c.kind);
    if (c.kind == CHECKSUMS_OURS) {
      EXPECT_FALSE(list.pieces.empty());
    }
  }
  ChecksumList list;
  read_text(dir, hash_0 + "  film.avi.m002\n" + hash_a + "  film.avi.m001\n", "film.avi", &list);
  EXPECT_EQ(list.pieces, (std::map<int, std::string>{{1, hash_a}, {2, hash_0}}));
  // A piece given two sums matches neither.
  read_text(dir, hash_a + "  film.avi.m001\n" + hash_0 + "  film.avi.m001\n", "film.avi", &list);
  EXPECT_EQ(list.pieces, (std::map<int, std::string>{{1, CONFLICTING_SUMS}}));

  // An escaped name reads back as the name.
  EXPECT_EQ(read_text(dir, checksum_line(hash_a, "a\\b\n.m001"), "a\\b\n", &list), CHECKSUMS_OURS);
  EXPECT_EQ(list.pieces, (std::map<int, std::string>{{1, hash_a}}));

  // Nothing there, a link (read as its file), a folder, a pipe.
  EXPECT_EQ(read_checksum_file((dir / "none").c_str(), "film.avi", &list), CHECKSUMS_ABSENT);
  write_file(dir / "real", hash_a + "  film.avi.m001\n");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(read_checksum_file((dir / "link").c_str(), "film.avi", &list), CHECKSUMS_OURS);
  make_dir(dir / "folder");
  EXPECT_EQ(read_checksum_file((dir / "folder").c_str(), "film.avi", &list), CHECKSUMS_FOREIGN);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  NoHang no_hang(20);
  EXPECT_EQ(read_checksum_file((dir / "pipe").c_str(), "film.avi", &list), CHECKSUMS_FOREIGN);
}

namespace {

// The SHA-256 of a file, as sha256sum gives it.
std::string tool_sum(const std::string &path)
{
  const std::string out = path + ".tool-sum";
  if (shell("sha256sum '" + path + "' > '" + out + "'") != 0) return "";
  const std::string sum = read_file(out).substr(0, 64);
  unlink(out.c_str());
  return sum;
}

std::string upper(std::string s)
{
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

}  // namespace

// Each line as sha256sum -c reads it, beside the real files: a file with
// no line it cannot read is one sha256sum --strict checks without a word,
// one with such a line is one it refuses; a line naming a piece or the
// rebuilt file gives its sum, any other is left out.
TEST(ChecksumFile, ItReadsTheLinesSha256sumReads)
{
  TempDir dir;
  write_file(dir / "film.avi.m001", "the first piece");
  write_file(dir / "film.avi", "the whole file");
  const std::string p = tool_sum(dir / "film.avi.m001"), w = tool_sum(dir / "film.avi");
  ASSERT_EQ(p.size(), 64u);
  const std::string m1 = "film.avi.m001";
  const std::string mixed = upper(p.substr(0, 32)) + p.substr(32);
  const std::string nul(1, '\0');
  const struct Case {
    const char *what;
    std::string text;
    ChecksumFile kind;
    int unreadable;
  } cases[] = {
      {"sha256sum's own", p + "  " + m1 + "\n", CHECKSUMS_OURS, 0},
      {"CRLF and upper case", upper(p) + "  " + m1 + "\r\n", CHECKSUMS_OURS, 0},
      {"mixed case", mixed + "  " + m1 + "\n", CHECKSUMS_OURS, 0},
      {"the binary marker", p + " *" + m1 + "\n", CHECKSUMS_OURS, 0},
      {"no marker", p + " " + m1 + "\n", CHECKSUMS_OURS, 0},
      {"a tab", p + "\t" + m1 + "\n", CHECKSUMS_OURS, 0},
      {"blanks first", " \t" + p + "  " + m1 + "\n", CHECKSUMS_OURS, 0},
      {"the tagged form", "SHA256 (" + m1 + ") = " + upper(p) + "\r\n", CHECKSUMS_OURS, 0},
      {"the tagged form, tight", "SHA256(" + m1 + ")=" + p, CHECKSUMS_OURS, 0},
      {"the tagged form, loose", "SHA256 (" + m1 + ") \t=  " + p + "\n", CHECKSUMS_OURS, 0},
      {"./ first", p + "  ./" + m1 + "\n", CHECKSUMS_OURS, 0},
      {"./ twice, tagged", "SHA256 (.//./" + m1 + ") = " + p + "\n", CHECKSUMS_OURS, 0},
      {"an escape mark, nothing escaped", "\\" + p + "  " + m1 + "\n", CHECKSUMS_OURS, 0},
      {"the name ends at a NUL", p + "  " + m1 + nul + "x\n", CHECKSUMS_OURS, 0},
      {"a blank line", p + "  " + m1 + "\n\n", CHECKSUMS_PIECES, 0},
      {"a CR line", "\r\n" + p + "  " + m1 + "\n", CHECKSUMS_PIECES, 0},
      {"a comment", "# by hand\r\n" + p + "  " + m1 + "\n", CHECKSUMS_PIECES, 0},
      {"another file", p + "  " + m1 + "\n" + w + "  other.iso\n", CHECKSUMS_PIECES, 0},
      {"a space too many: another name", p + "  " + m1 + "\n" + p + "   " + m1 + "\n",
       CHECKSUMS_PIECES, 0},
      {"the pieces and the file", p + "  " + m1 + "\n" + w + "  film.avi\n", CHECKSUMS_PIECES, 0},
      {"the file", w + "  film.avi\n", CHECKSUMS_WHOLE, 0},
      {"the file, tagged", "SHA256 (./film.avi) = " + upper(w) + "\r\n", CHECKSUMS_WHOLE, 0},
      {"the file among others", w + "  other.iso\n" + w + " *film.avi\n", CHECKSUMS_WHOLE, 0},
      {"garbage after", p + "  " + m1 + "\ngarbage\n", CHECKSUMS_DAMAGED, 2},
      {"cut short", p + "  " + m1 + "\n" + p.substr(0, 30), CHECKSUMS_DAMAGED, 2},
      {"a hash too long", p + "0  " + m1 + "\n", CHECKSUMS_FOREIGN, 0},
      {"blanks alone", p + "  " + m1 + "\n  \n", CHECKSUMS_DAMAGED, 2},
      {"a NUL first", nul + "x\n" + p + "  " + m1 + "\n", CHECKSUMS_DAMAGED, 1},
      {"a comment after blanks", "  # note\n" + p + "  " + m1 + "\n", CHECKSUMS_DAMAGED, 1},
      {"an unknown escape", p + "  " + m1 + "\n\\" + p + "  a\\tb\n", CHECKSUMS_DAMAGED, 2},
      {"a lower-case tag", "sha256 (" + m1 + ") = " + p + "\n" + p + "  " + m1 + "\n",
       CHECKSUMS_DAMAGED, 1},
      {"the file, then text after a tagged hash",
       w + "  film.avi\nSHA256 (film.avi) = " + w + " x\n", CHECKSUMS_DAMAGED, 2},
      {"two carriage returns: another name", p + "  " + m1 + "\r\r\n", CHECKSUMS_FOREIGN, 0},
      {"garbage alone", "garbage\n", CHECKSUMS_FOREIGN, 0},
      {"other files alone", w + "  other.iso\n", CHECKSUMS_FOREIGN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChecksumList list;
    write_file(dir / "sums", c.text);
    EXPECT_EQ(read_checksum_file((dir / "sums").c_str(), "film.avi", &list), c.kind);
    EXPECT_EQ(list.unreadable, c.unreadable);
    if (c.kind == CHECKSUMS_FOREIGN) continue;
    const bool names_piece = c.text.find(m1) != std::string::npos && c.kind != CHECKSUMS_WHOLE;
    const std::map<int, std::string> piece_sums =
        names_piece ? std::map<int, std::string>{{1, p}} : std::map<int, std::string>{};
    EXPECT_EQ(list.pieces, piece_sums);
    if (c.kind == CHECKSUMS_WHOLE) {
      EXPECT_EQ(list.whole, w);
    }
    // What sha256sum itself makes of it: every line read, or one refused.
    EXPECT_EQ(shell("cd '" + dir.path + "' && sha256sum --strict --ignore-missing -c sums "
                    ">/dev/null 2>&1") == 0,
              c.kind != CHECKSUMS_DAMAGED);
  }

  // Past a mebibyte the file is read that far: its line there is cut short.
  std::string big = p + "  " + m1 + "\n";
  while (big.size() <= (1 << 20)) big += "# " + std::string(97, 'x') + "\n";
  ChecksumList list;
  write_file(dir / "sums", big);
  EXPECT_EQ(read_checksum_file((dir / "sums").c_str(), "film.avi", &list), CHECKSUMS_DAMAGED);
  const std::string read = big.substr(0, 1 << 20);
  EXPECT_EQ(list.unreadable, (int)std::count(read.begin(), read.end(), '\n') + 1);

  // A link to a pipe is never opened.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "pipe").c_str(), (dir / "to-pipe").c_str()), 0);
  NoHang no_hang(20);
  EXPECT_EQ(read_checksum_file((dir / "to-pipe").c_str(), "film.avi", &list), CHECKSUMS_FOREIGN);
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
               "ces divisions...\n\nSi ces divisions ont été refaites par un autre programme, "
               "supprimez \"" + sums + "\": le programme les rassemblera alors sans "
               "vérification.");
}
Box damaged(const std::string &piece, const std::string &sums)
{
  return alert("La division \"" + piece + "\" est endommagée: sa somme de contrôle SHA-256 n'est "
               "pas celle de \"" + sums + "\".\n\nLe fichier n'a pas été rassemblé, les divisions "
               "restent telles quelles.");
}
Box unreadable_sums(const std::string &sums, int line)
{
  return alert("Le fichier de sommes de contrôle \"" + sums + "\" est endommagé: sa ligne " +
               std::to_string(line) + " ne peut être lue.\n\nLe programme ne peux vérifier les "
               "divisions avec lui. Supprimez-le pour les rassembler sans vérification...");
}
Box rebuilt_damaged(const std::string &sortie, const std::string &sums)
{
  return alert("Le fichier rassemblé \"" + sortie + "\" n'a pas la somme de contrôle SHA-256 que "
               "donne \"" + sums + "\".\n\nIl n'a pas été gardé, les divisions restent telles "
               "quelles.");
}
Box rebuilt_verified(const std::string &sums)
{
  return message("L'opération de rassemblement finie avec succès!\n\nLe fichier rassemblé a été "
                 "vérifié avec sa somme de contrôle SHA-256 (\"" + sums + "\").");
}
std::string nothing_verified(const std::string &sums)
{
  return "L'opération de rassemblement finie avec succès!\n\n\"" + sums + "\" ne donne la "
         "somme de contrôle ni des divisions ni du fichier rassemblé: rien n'a été vérifié.";
}
const Box plain_delete = ask("voulez vous supprimer les fichiers des divisions de m001 à m004?");
const Box sums_delete = ask("voulez vous supprimer les fichiers des divisions de m001 à m004\net "
                            "leur fichier de sommes de contrôle?");
const Box deleted = message("Les fichiers ont été supprimés avec succès!");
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
      // Remade in smaller pieces by GNU split beside the old list.
      {"remade by another program",
       [](Checked &t) {
         ASSERT_EQ(shell("rm '" + t.in + "'/film.avi.m00? && split -b 500 -a 3 -d "
                         "--numeric-suffixes=1 '" + t.dir.path + "/film.avi' '" + t.in +
                         "/film.avi.m'"),
                   0);
       },
       [](Checked &t) { return not_listed(t.piece(5), t.sums); }},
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
// that has that name (the success message then says nothing was checked).
TEST_F(Checked, ASetWithoutItsChecksumFileJoinsAsBefore)
{
  const std::string plain = "L'opération de rassemblement finie avec succès!";
  const struct Case {
    const char *what;
    std::function<void(Checked &)> make;
    std::string success;
  } cases[] = {
      {"GNU split's pieces",
       [](Checked &t) {
         write_file(t.dir / "film.avi", t.bytes);
         ASSERT_EQ(shell("split -b 1000 -a 3 -d --numeric-suffixes=1 '" + t.dir.path +
                         "/film.avi' '" + t.in + "/film.avi.m'"),
                   0);
       },
       plain},
      {"the checksum file removed",
       [](Checked &t) {
         t.split_set();
         unlink(t.sums.c_str());
       },
       plain},
      {"a user's file of that name",
       [](Checked &t) {
         t.split_set();
         write_file(t.sums, "notes of the user's\n");
       },
       nothing_verified(sums)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' && mkdir '" + in + "'");
    c.make(*this);
    write_file(sortie, "the old file");
    join({1, 0});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(4, sortie), message(c.success),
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

namespace {

// The split's own checksum file, each line "<hex>  <name>" rewritten.
void rewrite_lines(const std::string &sums,
                   const std::function<std::string(const std::string &, const std::string &)> &line)
{
  const std::string text = read_file(sums);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    out += line(text.substr(at, 64), text.substr(at + 66, end - at - 66));
    at = end + 1;
  }
  write_file(sums, out);
}

// The checksum file moved beside the folder, a link to it in its place.
void link_sums(Checked &t)
{
  ASSERT_EQ(rename(t.sums.c_str(), (t.dir / "kept.sha256").c_str()), 0);
  ASSERT_EQ(symlink((t.dir / "kept.sha256").c_str(), t.sums.c_str()), 0);
}

void flip_byte(const std::string &path)
{
  std::string content = read_file(path);
  content[content.size() / 2] ^= 0x10;
  write_file(path, content);
}

}  // namespace

// Every form sha256sum accepts checks each piece: the set joins and says
// so, and one flipped byte of piece 2 is refused by name. The checksum file
// goes with the pieces only when it is theirs alone.
TEST_F(Checked, EveryFormSha256sumAcceptsIsChecked)
{
  using Line = std::function<std::string(const std::string &, const std::string &)>;
  auto lines = [](Line line) { return [line](Checked &t) { rewrite_lines(t.sums, line); }; };
  const struct Case {
    const char *what;
    std::function<void(Checked &)> rewrite;
    bool theirs_alone;
  } cases[] = {
      {"CRLF line ends", lines([](auto h, auto n) { return h + "  " + n + "\r\n"; }), true},
      {"upper-case hex", lines([](auto h, auto n) { return upper(h) + "  " + n + "\n"; }), true},
      {"the binary marker", lines([](auto h, auto n) { return h + " *" + n + "\n"; }), true},
      {"the tagged form", lines([](auto h, auto n) { return "SHA256 (" + n + ") = " + h + "\n"; }),
       true},
      {"./ first", lines([](auto h, auto n) { return h + "  ./" + n + "\n"; }), true},
      {"all at once",
       lines([](auto h, auto n) { return "SHA256 (./" + n + ") = " + upper(h) + "\r\n"; }), true},
      {"a blank line at the end", [](Checked &t) { write_file(t.sums, read_file(t.sums) + "\n"); },
       false},
      {"a comment first",
       [](Checked &t) { write_file(t.sums, "# the set\n" + read_file(t.sums)); }, false},
      {"another file's line",
       [](Checked &t) { write_file(t.sums, read_file(t.sums) + hash_a + "  notes.txt\n"); }, false},
      {"a link to it", link_sums, true},
  };
  for (const Case &c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flip ? ", flipped" : ""));
      shell("rm -rf '" + in + "' '" + (dir / "kept.sha256") + "' && mkdir '" + in + "'");
      split_set();
      c.rewrite(*this);
      ASSERT_EQ(shell("cd '" + in + "' && sha256sum --strict --ignore-missing -c film.avi.sha256 "
                      ">/dev/null"),
                0);
      write_file(sortie, "the old file");
      if (flip) {
        flip_byte(piece(2));
        const std::string content = read_file(piece(2));
        join({1});
        EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(4, sortie), damaged(piece(2), sums)}));
        expect_nothing_written();
        EXPECT_EQ(read_file(piece(2)), content);
        EXPECT_EQ(list_dir(in).size(), 5u);
      } else {
        join({1, 1});
        EXPECT_EQ(fake_nice::boxes,
                  (std::vector<Box>{confirm(4, sortie), verified_success,
                                    c.theirs_alone ? sums_delete : plain_delete, deleted}));
        EXPECT_TRUE(read_file(sortie) == bytes);
        EXPECT_EQ(list_dir(in), c.theirs_alone ? std::vector<std::string>{}
                                               : std::vector<std::string>{"film.avi.sha256"});
      }
      fake_nice::reset();
    }
  }
}

// A checksum file of the set (or of the rebuilt file) with a line that
// cannot be read: its other lines cannot be trusted to have named every
// piece, so nothing is asked nor written; the line is named.
TEST_F(Checked, ADamagedChecksumFileStopsTheJoinBeforeAnything)
{
  const struct Case {
    const char *what;
    std::function<void(Checked &)> spoil;
    int line;
  } cases[] = {
      {"garbage after", [](Checked &t) { write_file(t.sums, read_file(t.sums) + "garbage\n"); }, 5},
      {"cut short",
       [](Checked &t) {
         const std::string text = read_file(t.sums);
         write_file(t.sums, text.substr(0, text.find('\n', text.find('\n') + 1) + 31));
       },
       3},
      {"a line of blanks",
       [](Checked &t) {
         std::string text = read_file(t.sums);
         write_file(t.sums, text.insert(text.find('\n') + 1, " \t\n"));
       },
       2},
      {"a link to a damaged file",
       [](Checked &t) {
         write_file(t.sums, read_file(t.sums) + "garbage\n");
         link_sums(t);
       },
       5},
      {"the rebuilt file's line and garbage",
       [](Checked &t) { write_file(t.sums, tool_sum(t.dir / "film.avi") + "  film.avi\n!\n"); }, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' '" + (dir / "kept.sha256") + "' && mkdir '" + in + "'");
    split_set();
    c.spoil(*this);
    const std::string text = read_file(sums);
    write_file(sortie, "the old file");
    join({});
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{unreadable_sums(sums, c.line)});
    expect_nothing_written();
    EXPECT_EQ(read_file(sums), text);
    EXPECT_EQ(list_dir(in).size(), 5u);
    fake_nice::reset();
  }
}

// A checksum file the user may not read could name the pieces: they are
// not joined unchecked behind it.
TEST_F(Checked, AChecksumFileThatCannotBeReadStopsTheJoin)
{
  split_set();
  write_file(sortie, "the old file");
  ASSERT_EQ(chmod(sums.c_str(), 0), 0);
  for (const std::string &folder : {dir.path, in, out}) ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  AsNobody nobody(dir.path);
  if (!nobody.active) GTEST_SKIP() << "the user nobody cannot be taken on here";
  join({});
  nobody.restore();
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le fichier de sommes de contrôle \"" + sums +
                                   "\" ne peux être lu.\n\nLe programme ne peux vérifier les "
                                   "divisions avec lui. Supprimez-le pour les rassembler sans "
                                   "vérification...")});
  expect_nothing_written();
  EXPECT_EQ(list_dir(in).size(), 5u);
}

// The sum a download came with, of the rebuilt file itself: the file
// written is checked before it takes its name, unnamed or under a hidden
// name. A wrong one is not kept; the checksum file stays with the file.
TEST_F(Checked, TheRebuiltFilesOwnSumIsCheckedBeforeItTakesItsName)
{
  const struct Form {
    const char *what;
    std::function<std::string(const std::string &)> text;
  } forms[] = {
      {"sha256sum's line", [](const std::string &sum) { return sum + "  film.avi\n"; }},
      {"tagged, ./, CRLF",
       [](const std::string &sum) { return "SHA256 (./film.avi) = " + upper(sum) + "\r\n"; }},
  };
  for (const Form &form : forms) {
    for (Temp temp : {Temp::unnamed, Temp::named}) {
      for (bool flip : {false, true}) {
        SCOPED_TRACE(std::string(form.what) + ", " + temp_name(temp) + (flip ? ", flipped" : ""));
        shell("rm -rf '" + in + "' && mkdir '" + in + "'");
        split_set();
        write_file(sums, form.text(tool_sum(dir / "film.avi")));
        use_temp(temp);
        write_file(sortie, "the old file");
        if (flip) {
          flip_byte(piece(2));
          const std::string content = read_file(piece(2));
          join({1});
          EXPECT_EQ(fake_nice::boxes,
                    (std::vector<Box>{confirm(4, sortie), rebuilt_damaged(sortie, sums)}));
          expect_nothing_written();
          EXPECT_EQ(read_file(piece(2)), content);
          EXPECT_EQ(list_dir(in).size(), 5u);
        } else {
          join({1, 1});
          EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm(4, sortie), rebuilt_verified(sums),
                                                        plain_delete, deleted}));
          EXPECT_TRUE(read_file(sortie) == bytes);
          EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
          EXPECT_EQ(list_dir(in), std::vector<std::string>{"film.avi.sha256"});
        }
        fake_nice::reset();
      }
    }
  }
}

// Something at NAME.sha256 that gives no sum of the set nor of the file:
// left alone, and the success message says nothing was checked.
TEST_F(Checked, AFileThatNamesNeitherSaysNothingWasVerified)
{
  const struct Case {
    const char *what;
    std::function<void(Checked &)> make;
  } cases[] = {
      {"another file's sum", [](Checked &t) { write_file(t.sums, hash_a + "  ubuntu.iso\n"); }},
      {"another set's", [](Checked &t) { write_file(t.sums, hash_a + "  film.mkv.m001\n"); }},
      {"an empty file", [](Checked &t) { write_file(t.sums, ""); }},
      {"a folder", [](Checked &t) { make_dir(t.sums); }},
      {"a link to nowhere",
       [](Checked &t) { ASSERT_EQ(symlink((t.dir / "none").c_str(), t.sums.c_str()), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' && mkdir '" + in + "'");
    split_set();
    unlink(sums.c_str());
    c.make(*this);
    write_file(sortie, "the old file");
    join({1, 0});
    EXPECT_EQ(fake_nice::boxes,
              (std::vector<Box>{confirm(4, sortie), message(nothing_verified(sums)), plain_delete}));
    EXPECT_TRUE(read_file(sortie) == bytes);
    struct stat st;
    EXPECT_EQ(lstat(sums.c_str(), &st), 0) << "left where it was";
  }
}

// The split takes a NAME.sha256 away with the old pieces only when its
// every line is one of a piece of the set, whatever the form; a link goes,
// never its file. Anything else there stays as it is, and the split says
// it wrote no checksum file.
TEST_F(Checked, TheSplitTakesOnlyAChecksumFileOfThePiecesAlone)
{
  const std::string source = dir / "film.avi";
  const std::string lines = hash_a + "  film.avi.m001\n" + hash_0 + " *film.avi.m002\n";
  const struct Case {
    const char *what;
    std::string text;
    bool link;
    bool removed;
  } cases[] = {
      {"the tagged form, CRLF, ./",
       "SHA256 (film.avi.m001) = " + hash_a + "\r\nSHA256 (./film.avi.m002) = " + upper(hash_0) +
           "\r\n",
       false, true},
      {"a link to its lines", lines, true, true},
      {"another file's line too", lines + hash_a + "  notes.txt\n", false, false},
      {"a blank line too", lines + "\n", false, false},
      {"a comment too", "# mine\n" + lines, false, false},
      {"garbage too", lines + "garbage\n", false, false},
      {"a link to lines and garbage", lines + "garbage\n", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shell("rm -rf '" + in + "' '" + (dir / "kept.sha256") + "' && mkdir '" + in + "'");
    write_file(source, bytes);
    write_file(c.link ? dir / "kept.sha256" : sums, c.text);
    if (c.link) {
      ASSERT_EQ(symlink((dir / "kept.sha256").c_str(), sums.c_str()), 0);
    }
    use_typed_size("1000", OCTET);
    choose(source, in, false);
    fake_nice::answers = {1, 1};
    press();
    if (c.removed) {
      ASSERT_GE(fake_nice::boxes.size(), 2u);
      EXPECT_NE(fake_nice::boxes[1].text.find("par exemple:\n\"" + sums + "\""), std::string::npos)
          << fake_nice::boxes[1];
      EXPECT_TRUE(sha256sum_accepts(in, "film.avi")) << "the new set's own";
      struct stat st;
      EXPECT_TRUE(lstat(sums.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "the link went";
    } else {
      EXPECT_EQ(fake_nice::boxes.back(),
                message("La division du fichier\n\n\"" + source + "\"\n\nen 4 parties réussie "
                        "avec succès !\n\n\"" + sums + "\" existe déjà et n'est pas un fichier de "
                        "sommes de contrôle de ces divisions: il a été laissé tel quel, sans "
                        "sommes de contrôle."));
      EXPECT_EQ(read_file(sums), c.text);
      EXPECT_EQ(list_dir(in).size(), 5u);
    }
    if (c.link) {
      EXPECT_EQ(read_file(dir / "kept.sha256"), c.text) << "a link's file is never touched";
    }
    fake_nice::reset();
  }
}
