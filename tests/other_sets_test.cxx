// Sets made by other tools: NAME.001, NAME.002, ... as `split -d -a 3
// --numeric-suffixes=1 f f.` makes them, joined byte for byte, and checked
// with the checksum file that came with them, whichever tool wrote it:
// sha256sum, sha512sum, sha1sum and md5sum lists of the pieces or of the
// rebuilt file, an SFV file, a file manager's .crc. A flipped byte is
// found and named, and nothing is left.
#include "engine_support.h"

#include <functional>
#include <zlib.h>

using namespace engine;

namespace {

const std::string bytes = pattern_bytes(10000 - 3, 21);

std::string crc32_hex(const std::string &data)
{
  char hex[16];
  snprintf(hex, sizeof hex, "%08lx",
           crc32(crc32(0L, Z_NULL, 0), (const Bytef *)data.data(), (uInt)data.size()));
  return hex;
}

class OtherSets : public testing::Test {
public:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string sortie = out + "/film.mkv";

  void SetUp() override
  {
    start_program();
    hooks.sync_descriptor = instant_sync;
    make_dir(in);
    make_dir(out);
    write_file(in + "/film.mkv", bytes);
    ASSERT_EQ(shell("cd '" + in + "' && split -b 4000 -d -a 3 --numeric-suffixes=1 film.mkv "
                    "film.mkv."),
              0);
  }

  std::string piece(int k) const
  {
    char name[32];
    snprintf(name, sizeof name, "/film.mkv.%03d", k);
    return in + name;
  }

  // The checksum file a tool writes for the pieces, or for the rebuilt
  // file (the source, removed afterwards as a downloaded set has none).
  void tool_sums(const std::string &tool, const std::string &ext, bool whole)
  {
    ASSERT_EQ(shell("cd '" + in + "' && " + tool + " " +
                    (whole ? "film.mkv" : "film.mkv.[0-9][0-9][0-9]") + " > film.mkv" + ext),
              0);
  }

  void flip(int k)
  {
    std::string text = read_file(piece(k));
    text[text.size() / 2] ^= 0x20;
    write_file(piece(k), text);
  }

  void join(std::deque<int> answers)
  {
    rm_source();
    fake_nice::reset();
    choose(piece(1), out, true);
    fake_nice::answers = std::move(answers);
    press();
  }
  void rm_source() { unlink((in + "/film.mkv").c_str()); }
};

Box confirm(const std::string &sortie, bool exists)
{
  return ask("Vous êtes sur le point de rassembler 3 fichiers dans:\n\n\"" + sortie +
             "\"\n\nCe fichier" + (exists ? " EXISTE et " : " ") +
             "sera remplacé par le contenu des divisions.\nSouhaitez vous continuer?");
}
const std::string SUCCESS = "L'opération de rassemblement finie avec succès!";

}  // namespace

// Each kind of checksum file: the set joins byte for byte, and the success
// message names the file that checked it; with one byte flipped in piece 2
// the join is refused, the piece (or the rebuilt file) named, nothing left.
TEST_F(OtherSets, EachChecksumFileChecksTheSet)
{
  struct Case {
    const char *what;
    std::function<void(OtherSets &)> write;
    std::string file;        // the checksum file's name beside the pieces
    std::string digest;      // as the messages name it
    bool whole;              // it gives the rebuilt file's sum, not the pieces'
  };
  const std::string pieces_crc = [] {
    std::string sfv = "; written by a tool\n";
    for (int k = 1; k <= 3; k++) {
      char name[32];
      snprintf(name, sizeof name, "film.mkv.%03d", k);
      sfv += std::string(name) + " " + crc32_hex(bytes.substr((size_t)(k - 1) * 4000, 4000)) + "\r\n";
    }
    return sfv;
  }();
  const Case cases[] = {
      {"sha256sum of the pieces", [](OtherSets &t) { t.tool_sums("sha256sum", ".sha256", false); },
       "film.mkv.sha256", "SHA-256", false},
      {"md5sum of the pieces", [](OtherSets &t) { t.tool_sums("md5sum", ".md5", false); },
       "film.mkv.md5", "MD5", false},
      {"sha1sum --tag of the pieces", [](OtherSets &t) { t.tool_sums("sha1sum --tag", ".sha1", false); },
       "film.mkv.sha1", "SHA-1", false},
      {"sha512sum of the rebuilt file", [](OtherSets &t) { t.tool_sums("sha512sum", ".sha512", true); },
       "film.mkv.sha512", "SHA-512", true},
      {"an SFV file of the pieces",
       [&](OtherSets &t) { write_file(t.in + "/film.mkv.sfv", pieces_crc); }, "film.mkv.sfv",
       "CRC-32", false},
      {"a .crc file of the rebuilt file",
       [](OtherSets &t) {
         write_file(t.in + "/film.mkv.crc", "filename=film.mkv\r\nsize=" +
                                                std::to_string(bytes.size()) + "\r\ncrc32=" +
                                                crc32_hex(bytes) + "\r\n");
       },
       "film.mkv.crc", "CRC-32", true},
  };
  for (const Case &c : cases) {
    for (bool flipped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flipped ? ", a byte flipped" : ""));
      shell("rm -f '" + out + "'/* '" + in + "'/*");
      write_file(in + "/film.mkv", bytes);
      ASSERT_EQ(shell("cd '" + in + "' && split -b 4000 -d -a 3 --numeric-suffixes=1 film.mkv "
                      "film.mkv."),
                0);
      c.write(*this);
      if (flipped) flip(2);
      const std::string sums = in + "/" + c.file;
      join({1, 0});
      ASSERT_GE(fake_nice::boxes.size(), 2u);
      EXPECT_EQ(fake_nice::boxes[0], confirm(sortie, false));
      if (!flipped) {
        const std::string checked =
            c.whole ? "Le fichier rassemblé a été vérifié avec sa somme de contrôle " + c.digest +
                          " (\"" + sums + "\")."
                    : "Les 3 divisions ont été vérifiées avec leurs sommes de contrôle " +
                          c.digest + " (\"" + sums + "\").";
        EXPECT_EQ(fake_nice::boxes[1], message(SUCCESS + "\n\n" + checked));
        EXPECT_TRUE(read_file(sortie) == bytes);
      } else {
        const Box refused =
            c.whole ? alert("Le fichier rassemblé \"" + sortie + "\" n'a pas la somme de contrôle " +
                            c.digest + " que donne \"" + sums +
                            "\".\n\nIl n'a pas été gardé, les divisions restent telles quelles.")
                    : alert("La division \"" + piece(2) + "\" est endommagée: sa somme de "
                            "contrôle " + c.digest + " n'est pas celle de \"" + sums +
                            "\".\n\nLe fichier n'a pas été rassemblé, les divisions restent "
                            "telles quelles.");
        EXPECT_EQ(fake_nice::boxes.back(), refused);
        EXPECT_EQ(list_dir(out), std::vector<std::string>{}) << "nothing left";
      }
    }
  }
}

// No checksum file: the set joins, and the message says nothing was
// checked; its texts say ".001" where ours say "m001"; the pieces go on
// request.
TEST_F(OtherSets, WithoutAChecksumFileItJoinsAndSaysNothingWasVerified)
{
  join({1, 1});
  ASSERT_EQ(fake_nice::boxes.size(), 4u);
  EXPECT_EQ(fake_nice::boxes[1],
            message(SUCCESS + "\n\nAucun fichier de sommes de contrôle n'accompagne ces "
                              "divisions: rien n'a été vérifié."));
  EXPECT_EQ(fake_nice::boxes[2],
            ask("voulez vous supprimer les fichiers des divisions de .001 à .003?"));
  EXPECT_EQ(fake_nice::boxes[3], message("Les fichiers ont été supprimés avec succès!"));
  EXPECT_TRUE(read_file(sortie) == bytes);
  EXPECT_EQ(list_dir(in), std::vector<std::string>{});
}

// The set's own refusals speak of .001 pieces.
TEST_F(OtherSets, TheRefusalsNameThePiecesAsTheSetDoes)
{
  unlink(piece(2).c_str());
  join({});
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le programme n'a trouvé que le fichier .001.\nIl faut au moins "
                                   "deux divisions pour faire un rassemblement...")});
  write_file(piece(2), bytes.substr(4000, 4000));
  write_file(piece(5), "far");
  join({});
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le programme a trouvé un vide entre le fichier ayant "
                                   "l'extention .003 et .005...\nIl y a probablement des "
                                   "fichiers qui manquent!")});
  unlink(piece(5).c_str());
  write_file(piece(2), "short");
  join({0});
  ASSERT_EQ(fake_nice::boxes.size(), 1u);
  EXPECT_EQ(fake_nice::boxes[0].kind, "ask_default_no");
  EXPECT_EQ(fake_nice::boxes[0].text.find("La division \"" + piece(2) + "\" n'a pas la taille"), 0u);
}

// A .crc file gives the rebuilt file's size: a set of another size is
// refused before anything is asked.
TEST_F(OtherSets, ACrcFileOfAnotherSizeRefusesTheSet)
{
  write_file(in + "/film.mkv.crc", "filename=film.mkv\nsize=" + std::to_string(bytes.size() + 1) +
                                       "\ncrc32=" + crc32_hex(bytes) + "\n");
  join({});
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Les divisions font " + std::to_string(bytes.size()) +
                                   " octets en tout, alors que \"" + in +
                                   "/film.mkv.crc\" donne au fichier rassemblé " +
                                   std::to_string(bytes.size() + 1) +
                                   " octets.\n\nLe fichier rassemblé serait incomplet ou "
                                   "corrompu: le programme ne peux rassembler ces divisions...")});
  EXPECT_EQ(list_dir(out), std::vector<std::string>{});
}

// A damaged list that came with the set stops the join, as ours does.
TEST_F(OtherSets, ADamagedListStopsTheJoin)
{
  tool_sums("md5sum", ".md5", false);
  write_file(in + "/film.mkv.md5", read_file(in + "/film.mkv.md5") + "not a line\n");
  join({});
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le fichier de sommes de contrôle \"" + in +
                                   "/film.mkv.md5\" est endommagé: sa ligne 4 ne peut être "
                                   "lue.\n\nLe programme ne peux vérifier les divisions avec lui. "
                                   "Supprimez-le pour les rassembler sans vérification...")});
}

// Only ".m001" and ".001" are first pieces: any other extension keeps its
// warning.
TEST_F(OtherSets, OtherExtensionsAreNoFirstPieces)
{
  for (const char *name : {"film.mkv.01", "film.mkv.0001", "film.mkv.002", "film.mkv.m01", "001"}) {
    SCOPED_TRACE(name);
    const std::string path = in + "/" + name;
    write_file(path, "x");
    fake_nice::reset();
    choose(path, out, true);
    press();
    EXPECT_EQ(fake_nice::boxes,
              std::vector<Box>{alert("L'extention du fichier:\n\"" + path +
                                     "\"\ndoit être m001 (première division)...")});
  }
}
