// The command-line file: which mode the window starts in, what the fields
// and the size box show, and the warning for a file that cannot be opened;
// "--" before a name that looks like an option; --help and --version.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/app/arguments.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/remembered.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <FL/Fl_Preferences.H>

#include <climits>
#include <functional>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fake_nice::Box;

namespace {

// Runs body in a child process, so that each start-up has fresh globals.
void in_child(const std::function<void()> &body)
{
  // The child inherits a copy of the stdio buffers, so text still waiting in them could be printed
  // by both processes. Flushing first leaves the copy empty.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fake_nice::reset();
    // An expectation that fails in body is recorded only in the child's copy of the test
    // framework. The exit status is what carries it back: 1 when a failure was recorded, 0
    // otherwise.
    body();
    // _exit: the store is not what is tested here.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read, so a crash during start-up is caught
  // here, apart from the expectations that failed in body.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string size_box()
{
  // A label that was never set is null. It reads as an empty text here, so that a case can write
  // "" for a box that shows no size.
  const char *label = I->lbl_taille_fichier->label();
  return label ? label : "";
}

// The argument is quoted as it was typed, not as the absolute path that a successful start puts in
// the field.
std::string warning(const std::string &argument)
{
  return "Erreur, le programme ne peux ouvrir le fichier:\n" + argument +
         "\n(passé en arguments...)";
}

// BUILT is the window as constructed, before any mode switch. SPLIT has the same controls active
// but has been through the switch, which leaves its own label and tooltip behind.
enum Look { BUILT, SPLIT, JOIN };

void expect_look(Look look)
{
  const bool join = look == JOIN;
  EXPECT_EQ(I->check_rassembler->value(), join ? 1 : 0);
  // Only the capital tells the first two apart: "Diviser" comes from the construction of the
  // window, "diviser" from the switch to split mode.
  EXPECT_STREQ(I->input_fichier->label(), look == BUILT  ? "Fichier à Diviser:"
                                          : look == JOIN ? "Fichier m001:"
                                                         : "Fichier à diviser:");
  const char *tooltip = I->btn_split->tooltip();
  if (look == BUILT)
    EXPECT_EQ(tooltip, nullptr);
  else
    EXPECT_STREQ(tooltip, join ? "Rassembler un groupe de fichiers en un fichier\nunique en se "
                                 "basant sur\nle premier fichier *.m001..."
                               : "Diviser un fichier en plusieurs morceaux...");
  // join is false for BUILT too, so an untouched window must offer the size controls and show the
  // size label just as split mode does.
  EXPECT_EQ(I->choice_predefinie->active() != 0, !join);
  EXPECT_EQ(I->input_autre_taille->active() != 0, !join);
  EXPECT_EQ(I->lbl_taille_fichier->visible() != 0, !join);
}

// Each test runs inside its own temporary folder, so that relative names on the command line
// resolve there. TearDown runs before d is destroyed, so the process has left the folder by then.
struct ArgumentsTest : ::testing::Test {
  TempDir d;
  std::string previous_cwd;
  void SetUp() override
  {
    char cwd[PATH_MAX];
    previous_cwd = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(d.path.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_cwd.c_str()), 0); }
};

}  // namespace

TEST_F(ArgumentsTest, EachCommandLineGivesThisWindow)
{
  // The sizes are chosen for the text they give: 1025 bytes is 1.00 Ko after rounding, 3000 / 1024
  // is 2.93 Ko, 681574400 / 65536 = 10400 bytes is 10.16 Ko, and 2 * 1048576 + 1 is 2.00 Mo. The
  // names try the edges of the piece test: .M001 in capitals and .m001 before another extension
  // must both count as ordinary files.
  write_file(d / "film.avi", std::string(1025, 'f'));
  write_file(d / "film.avi.m001", std::string(4096, 'p'));
  write_file(d / "film.avi.M001", std::string(2048, 'p'));
  write_file(d / "film.m001.bak", std::string(681574400 / 65536, 'b'));
  write_file(d / "vide.bin", "");
  write_file(d / "|tube.avi", std::string(3000, 't'));
  write_file(d / "-geometry", std::string(1025, 'g'));
  write_file(d / "--help", std::string(2048, 'h'));
  write_file(d / "--version.m001", std::string(10, 'v'));
  shell("mkdir -p '" + (d / "sous dossier") + "'");
  write_file(d / "sous dossier/a @&%.avi", std::string(2 * 1048576 + 1, 'a'));

  // fichier and chemin are absolute even when the argument is relative, and "./" is gone from the
  // result. size is empty for a join, which hides that label, and for an empty file. An empty
  // boxes list is a demand too: no message may appear.
  const struct {
    std::vector<std::string> args;
    Look look;
    std::string fichier, chemin, size;
    std::vector<Box> boxes;
  } cases[] = {
      {{}, SPLIT, "", "", "", {}},
      {{"film.avi"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      {{"./film.avi"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      {{d / "film.avi"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      {{"sous dossier/a @&%.avi"}, SPLIT, d / "sous dossier/a @&%.avi", d / "sous dossier",
       "2.00 Mo", {}},
      {{"film.avi.m001"}, JOIN, d / "film.avi.m001", d.path, "", {}},
      {{"film.avi.M001"}, SPLIT, d / "film.avi.M001", d.path, "2.00 Ko", {}},
      {{"film.m001.bak"}, SPLIT, d / "film.m001.bak", d.path, "10.16 Ko", {}},
      {{"vide.bin"}, SPLIT, d / "vide.bin", d.path, "", {}},
      {{"|tube.avi"}, SPLIT, d / "|tube.avi", d.path, "2.93 Ko", {}},
      {{"-geometry"}, SPLIT, d / "-geometry", d.path, "1.00 Ko", {}},
      {{"film.avi.m001", "film.avi"}, JOIN, d / "film.avi.m001", d.path, "", {}},
      {{"film.avi", "film.avi.m001"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      // "--" ends the options: what follows is the file, whatever it looks like.
      {{"--"}, SPLIT, "", "", "", {}},
      {{"--", "--help"}, SPLIT, d / "--help", d.path, "2.00 Ko", {}},
      {{"--", "--version.m001"}, JOIN, d / "--version.m001", d.path, "", {}},
      {{"--", "film.avi", "film.avi.m001"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      {{"--", "--"}, BUILT, "", "", "", {{"alert", warning("--")}}},
      {{"--", "absent.avi"}, BUILT, "", "", "", {{"alert", warning("absent.avi")}}},
      // Only a first word "--" is one; later, or doubled, it is a name.
      {{"film.avi", "--"}, SPLIT, d / "film.avi", d.path, "1.00 Ko", {}},
      {{"absent.avi"}, BUILT, "", "", "", {{"alert", warning("absent.avi")}}},
      {{"absent.m001"}, BUILT, "", "", "", {{"alert", warning("absent.m001")}}},
      {{"sous dossier"}, BUILT, "", "", "", {{"alert", warning("sous dossier")}}},
      {{"film.avi/x"}, BUILT, "", "", "", {{"alert", warning("film.avi/x")}}},
      {{""}, BUILT, "", "", "", {{"alert", warning("")}}},
  };
  for (const auto &c : cases) {
    std::string name = "morcelix";
    // The brackets keep an empty argument, or one with a space in it, visible in a failure
    // message. The trace is set before the fork, so the child's failures carry it as well.
    for (const std::string &a : c.args) name += " [" + a + "]";
    SCOPED_TRACE(name);
    in_child([&c] {
      start_program(c.args);
      expect_look(c.look);
      EXPECT_EQ(I->input_fichier->value(), c.fichier);
      EXPECT_EQ(I->input_chemin->value(), c.chemin);
      EXPECT_EQ(size_box(), c.size);
      EXPECT_EQ(fake_nice::boxes, c.boxes);
      // The mode switch ran unless the file could not be opened.
      if (c.look == BUILT)
        EXPECT_EQ(precedent_fichier, nullptr);
      else
        EXPECT_STREQ(precedent_fichier, "");
    });
  }
}

TEST_F(ArgumentsTest, TheStoreDoesNotChangeWhatTheCommandLineChose)
{
  write_file(d / "film.avi", std::string(1025, 'f'));
  in_child([this] {
    {
      // A store left by an earlier run.
      Fl_Preferences store(Fl_Preferences::USER, "Talvenor", "Morcelix");
      // The inner block closes the store before start_program runs: destroying the preferences
      // writes them to disk, where the start-up can then load them.
      store.set("Division/precedent_fichier", "/old/film");
      store.set("Division/precedent_chemin", "/old");
    }
    start_program({"film.avi"});
    // This shows that the store was really loaded. Without it, the two expectations below would
    // also pass if the start-up had ignored the store.
    EXPECT_STREQ(cfg_precedent_fichier, "/old/film");
    EXPECT_EQ(I->input_fichier->value(), d / "film.avi");
    EXPECT_EQ(I->input_chemin->value(), d.path);
  });
}

TEST_F(ArgumentsTest, AnAbsolutePathTooLongToHoldIsRefusedNotCut)
{
  // A working folder so deep that a short relative name opens, but its
  // absolute path is longer than any path buffer.
  const std::string level(200, 'n');
  std::string deep = d.path;
  // Each turn adds 201 characters, a slash and a level, until a slash and the 250-character name
  // no longer fit under PATH_MAX. With PATH_MAX at 4096 and a 15-character start, 3834 + 251 =
  // 4085 still fits, so one more level is made and the full path becomes 4286.
  while (deep.size() + 1 + 250 < PATH_MAX) {
    ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
    ASSERT_EQ(chdir(level.c_str()), 0);
    deep += "/" + level;
  }
  const std::string name = std::string(250, 'f');
  write_file(name, "bytes");
  // The name opens from the working folder, so the refusal can only come from the length of the
  // absolute path. Both fields must stay empty: a shortened path could name some other file.
  in_child([&name] {
    start_program({name});
    EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{{"alert", warning(name)}}));
    expect_look(BUILT);
    EXPECT_STREQ(I->input_fichier->value(), "");
    EXPECT_STREQ(I->input_chemin->value(), "");
  });

  // One level less: the same name fits and is chosen whole.
  ASSERT_EQ(chdir(".."), 0);
  // Takes the last slash and level off the text to match the chdir above. The loop went on only
  // while this shorter folder left room for the name, so the full path now fits with its ending
  // null.
  deep.resize(deep.size() - level.size() - 1);
  write_file(name, "bytes");
  in_child([&name, &deep] {
    start_program({name});
    EXPECT_TRUE(fake_nice::boxes.empty());
    EXPECT_EQ(I->input_fichier->value(), deep + "/" + name);
    EXPECT_EQ(I->input_chemin->value(), deep);
  });
}

namespace {
// What answer_option gives and prints for a command line.
std::pair<int, std::string> answered(std::vector<std::string> args)
{
  // The program name goes in before the pointers are taken, because inserting may move the
  // strings. From then on argv points into args, which must stay unchanged until answer_option
  // returns. A null pointer ends the list, as in main's argv.
  args.insert(args.begin(), "morcelix");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  char *printed = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&printed, &size);
  const int status = answer_option((int)args.size(), argv.data(), out);
  // The memory stream sets printed and size for good only when it is flushed or closed, so the
  // text is copied after this. The buffer then belongs to the caller, who frees it.
  fclose(out);
  std::string text(printed, size);
  free(printed);
  return {status, text};
}

// The help is compared whole, byte for byte, so a change of wording or spacing in the program has
// to be repeated here.
const char usage[] =
    "Utilisation: morcelix [FICHIER]\n"
    "             morcelix -- FICHIER\n"
    "             morcelix --split FICHIER --size TAILLE [--to DOSSIER] [--yes] [--quiet]\n"
    "             morcelix --split FICHIER --pieces N [--to DOSSIER] [--yes] [--quiet]\n"
    "             morcelix --join PREMIER.m001 [--to DOSSIER] [--yes] [--delete-pieces]\n"
    "                      [--quiet]\n"
    "             morcelix --check PREMIER.m001\n"
    "             morcelix --repair PREMIER.m001 [--yes] [--quiet]\n"
    "\n"
    "Coupe un fichier en morceaux numérotés (FICHIER.m001, FICHIER.m002, ...)\n"
    "et rassemble de tels morceaux en un seul fichier, octet pour octet.\n"
    "\n"
    "  FICHIER      le fichier choisi à l'ouverture de la fenêtre: un premier\n"
    "               morceau (.m001) pour le rassembler, tout autre fichier\n"
    "               pour le diviser\n"
    "  --           ce qui suit est le nom du fichier, même s'il commence par -\n"
    "  --help       affiche cette aide\n"
    "  --version    affiche la version\n"
    "\n"
    "Sans fenêtre, dans un terminal ou un script:\n"
    "  --split FICHIER       divise FICHIER en FICHIER.m001, FICHIER.m002, ...\n"
    "  --size TAILLE         la taille d'une division: une taille de la fenêtre\n"
    "                        (650ko, \"1.38 MO\") ou un nombre et son unité, o (par\n"
    "                        défaut), K ou Ko, M ou Mo, G ou Go (puissances de\n"
    "                        1024): 64M, 1,5Go\n"
    "  --pieces N            en N divisions (de 2 à 999) de même taille, la\n"
    "                        dernière plus petite\n"
    "  --join PREMIER.m001   rassemble les divisions en un seul fichier\n"
    "  --check PREMIER.m001  vérifie les divisions sans rien écrire, et dit ce\n"
    "                        que leurs fichiers de réparation pourraient refaire\n"
    "  --repair PREMIER.m001 refait à leur place les divisions perdues ou\n"
    "                        endommagées, avec leurs fichiers de réparation\n"
    "  --recovery N          avec --split, écrit des fichiers de réparation\n"
    "  --recovery P%         (FICHIER.par2, FICHIER.vol*.par2) qui refont N\n"
    "                        divisions perdues ou endommagées, ou P % d'entre elles\n"
    "  --to DOSSIER          le dossier des divisions ou du fichier rassemblé\n"
    "                        (par défaut, celui du fichier ou des divisions)\n"
    "  --yes                 répond Oui à toutes les questions (sans terminal,\n"
    "                        la réponse est Non)\n"
    "  --delete-pieces       supprime les divisions une fois le fichier rassemblé\n"
    "  --quiet               n'affiche ni les résultats ni la progression\n"
    "\n"
    "Statut de sortie: 0 succès, 1 échec, refus ou ensemble endommagé,\n"
    "2 mauvaise utilisation, 130 ou 143 après SIGINT ou SIGTERM.\n"
    "\n"
    "Exemples:\n"
    "  morcelix --split film.avi --size 650Mo --yes\n"
    "  morcelix --split film.avi --pieces 3 --to /media/cle --yes\n"
    "  morcelix --join /media/cle/film.avi.m001 --to . --yes --delete-pieces\n"
    "  morcelix --check /media/cle/film.avi.m001\n"
    "  morcelix --split film.avi --size 64M --recovery 5% --yes\n"
    "  morcelix --repair /media/cle/film.avi.m001 --yes\n";
}  // namespace

TEST(CommandLineOptions, HelpAndVersionAnswerAndEveryOtherWordGoesOn)
{
  // A status of 0 means that the option was answered and the program can end with it. With -1
  // nothing may be printed, and the start-up goes on with the words as files. The match is exact:
  // other capitals, a short form or an added "=1" make it an ordinary name.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string printed;
  } cases[] = {
      {{"--help"}, 0, usage},
      {{"--version"}, 0, "Morcelix 3.2\n"},
      // The first word decides; the rest is not looked at.
      {{"--help", "film.avi"}, 0, usage},
      {{"--version", "--help"}, 0, "Morcelix 3.2\n"},
      // Files, as they have always been.
      {{}, -1, ""},
      {{"film.avi"}, -1, ""},
      {{"film.avi", "--help"}, -1, ""},
      {{"--"}, -1, ""},
      {{"--", "--help"}, -1, ""},
      {{"--", "--version"}, -1, ""},
      {{"-h"}, -1, ""},
      {{"-v"}, -1, ""},
      {{"--HELP"}, -1, ""},
      {{"--help=1"}, -1, ""},
      {{"-geometry"}, -1, ""},
      {{""}, -1, ""},
  };
  for (const auto &c : cases) {
    std::string name = "morcelix";
    for (const std::string &a : c.args) name += " [" + a + "]";
    SCOPED_TRACE(name);
    const auto [status, printed] = answered(c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(printed, c.printed);
  }
  // Nothing forks in this test, so one look at the list after the loop covers all the cases: the
  // answers go to the stream, not to a message box.
  EXPECT_TRUE(fake_nice::boxes.empty());
}
