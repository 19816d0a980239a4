// The split and the join under the system's limits: an address space that
// cannot grow (no thread can start, then no allocation succeeds), too few
// file descriptors, names longer than a folder takes. A run under a limit
// is a press in a child process, started afresh, with the limit set just
// before the press and raised just after: the child never dies of a
// signal, the result is byte for byte, and a failure says what ran out and
// leaves nothing of the run.
#include "engine_support.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <sys/wait.h>

#include <functional>

using namespace engine;

namespace {

// The bytes this process's address space spans now.
rlim_t address_space()
{
  unsigned long pages = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

// The limit on descriptors that lets this process open exactly n more:
// the number of its n + 1st free descriptor, counting the gaps between
// those it holds.
rlim_t descriptors_for(int n)
{
  for (int fd = 0;; fd++)
    if (fcntl(fd, F_GETFD) < 0 && n-- == 0) return (rlim_t)fd;
}

// How a child ended, and the boxes its press showed.
struct ChildRun {
  int status = 0;
  std::vector<Box> boxes;
};

Box confirm_split(const std::string &fichier, int n)
{
  return ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + fichier + "\"\n\nEn " +
             std::to_string(n) + " parties... Continuer?");
}
// The success of a split into folder, which names the checksum file there.
Box split_success(const std::string &fichier, int n, const std::string &folder)
{
  const std::string sums = folder + "/" + fichier.substr(fichier.rfind('/') + 1) + ".sha256";
  return message("La division du fichier\n\n\"" + fichier + "\"\n\nen " + std::to_string(n) +
                 " parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 des "
                 "divisions sont dans \"" + sums + "\".");
}
Box confirm_join(int n, const std::string &sortie)
{
  return ask("Vous êtes sur le point de rassembler " + std::to_string(n) + " fichiers dans:\n\n\"" +
             sortie + "\"\n\nCe fichier sera remplacé par le contenu des divisions.\nSouhaitez vous "
             "continuer?");
}
Box join_verified(int n)
{
  return message("L'opération de rassemblement finie avec succès!\n\nLes " + std::to_string(n) +
                 " divisions ont été vérifiées avec leurs sommes de contrôle SHA-256.");
}
const Box no_memory = alert("Pas assez de mémoire...");
const std::string NO_MEMORY = "\nPas assez de mémoire.";
const std::string TOO_MANY_FILES = "\nLe programme a trop de fichiers ouverts.";

class Limits : public testing::Test {
protected:
  TempDir dir;
  const std::string in = dir / "in";
  const std::string out = dir / "out";
  const std::string source = in + "/film.avi";
  const std::string sortie = out + "/film.avi";
  const std::string bytes = pattern_bytes(5 * 100000 + 123);

  void SetUp() override
  {
    make_dir(in);
    make_dir(out);
    write_file(source, bytes);
  }

  // Pieces of 100,000 bytes of the source in `in`, with their checksum
  // file, and no source left: the set a join starts from.
  void make_set()
  {
    ASSERT_EQ(shell("cd '" + in +
                    "' && split -b 100000 -a 3 -d --numeric-suffixes=1 film.avi film.avi.m && rm "
                    "film.avi"),
              0);
    write_reference_sums(in, "film.avi");
  }

  void choose_split() const
  {
    use_typed_size("100000", OCTET);
    choose(source, out, false);
  }
  void choose_join() const { choose(in + "/film.avi.m001", out, true); }

  // One press in a child with the program just started: limit gives the
  // resource's soft limit, set just before the press; the boxes come back
  // through a file once the limit is raised again.
  ChildRun press_in_child(int resource, const std::function<rlim_t()> &limit,
                          const std::function<void()> &choose_operation, std::deque<int> answers)
  {
    const std::string report = dir / "boxes";
    const pid_t pid = fork();
    if (pid == 0) {
      start_program();
      // The toolkit opens and loads its fonts for the first windows it
      // draws: in the program, the main window at start-up and the
      // progress window at the first operation. Here both are drawn
      // before the limit, which is on the operation, not on the toolkit.
      main_window->show();
      progress.begin(100, false);
      progress.show();
      progress.value(50, 50, "film.avi.m001");
      progress.copied(50);
      Fl::check();
      progress.hide();
      choose_operation();
      fake_nice::answers = std::move(answers);
      rlimit old{};
      getrlimit(resource, &old);
      rlimit lowered = old;
      lowered.rlim_cur = limit();
      if (setrlimit(resource, &lowered) != 0) _exit(2);
      press();
      setrlimit(resource, &old);
      std::string text;
      for (const Box &b : fake_nice::boxes) text += b.kind + '\0' + b.text + '\0';
      write_file(report, text);
      _exit(0);
    }
    ChildRun run;
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    const std::string text = file_exists(report) ? read_file(report) : "";
    unlink(report.c_str());
    for (size_t at = 0; at < text.size();) {
      const size_t kind_end = text.find('\0', at), text_end = text.find('\0', kind_end + 1);
      run.boxes.push_back({text.substr(at, kind_end - at), text.substr(kind_end + 1, text_end - kind_end - 1)});
      at = text_end + 1;
    }
    return run;
  }

  static void expect_ended_by_itself(const ChildRun &run)
  {
    EXPECT_FALSE(WIFSIGNALED(run.status)) << "the child died of signal " << WTERMSIG(run.status);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
  }
};

// A few mebibytes past what the process spans: room for the copy's own
// allocations, none for a thread's stack of 8 MiB. The work of the
// threads that cannot start is done by the copy's own, and the set and the
// rebuilt file are whole and checked.
const rlim_t SMALL_ROOM = 3 << 20;

TEST_F(Limits, WithNoRoomForAThreadTheSplitAndTheJoinSucceedByteForByte)
{
  const ChildRun split = press_in_child(
      RLIMIT_AS, [] { return address_space() + SMALL_ROOM; }, [this] { choose_split(); }, {1});
  expect_ended_by_itself(split);
  EXPECT_EQ(split.boxes, (std::vector<Box>{confirm_split(source, 6), split_success(source, 6, out)}));
  std::vector<std::string> names = piece_names("film.avi", 6);
  names.push_back("film.avi.sha256");
  EXPECT_EQ(list_dir(out), names);
  std::string joined;
  for (const std::string &name : piece_names("film.avi", 6)) joined += read_file(out + "/" + name);
  EXPECT_TRUE(joined == bytes) << "the pieces hold the source";
  EXPECT_TRUE(sha256sum_accepts(out, "film.avi"));

  shell("rm -f '" + out + "'/*");
  make_set();
  const ChildRun join = press_in_child(
      RLIMIT_AS, [] { return address_space() + SMALL_ROOM; }, [this] { choose_join(); }, {1, 0});
  expect_ended_by_itself(join);
  ASSERT_GE(join.boxes.size(), 2u);
  EXPECT_EQ(join.boxes[0], confirm_join(6, sortie));
  EXPECT_EQ(join.boxes[1], join_verified(6));
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  EXPECT_TRUE(read_file(sortie) == bytes) << "the rebuilt file differs";
}

// Room for a few small allocations only, not for the hash's read buffer:
// the operation fails for want of memory and says so, and nothing of the
// run is left, hidden files included; the join's pieces stay as they were.
// Which allocation fails first depends on what the process's heap holds:
// one that throws gives the warning of its own, the hash's gives its
// piece's message with the memory line.
const rlim_t TINY_ROOM = 192 << 10;

void expect_memory_failure(const ChildRun &run, const Box &question, const Box &piece_failure)
{
  ASSERT_EQ(run.boxes.size(), 2u) << testing::PrintToString(run.boxes);
  EXPECT_EQ(run.boxes[0], question);
  EXPECT_TRUE(run.boxes[1] == no_memory || run.boxes[1] == piece_failure) << run.boxes[1];
}

TEST_F(Limits, WithoutRoomForTheHashTheOperationSaysSoAndLeavesNothing)
{
  const ChildRun split = press_in_child(
      RLIMIT_AS, [] { return address_space() + TINY_ROOM; }, [this] { choose_split(); }, {1});
  expect_ended_by_itself(split);
  expect_memory_failure(split, confirm_split(source, 6),
                        alert("Erreur dans l'écriture dans le fichier \"" + out +
                              "/film.avi.m001\"..." + NO_MEMORY));
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_TRUE(read_file(source) == bytes);

  make_set();
  const std::string sums = read_file(in + "/film.avi.sha256");
  const ChildRun join = press_in_child(
      RLIMIT_AS, [] { return address_space() + TINY_ROOM; }, [this] { choose_join(); }, {1, 0});
  expect_ended_by_itself(join);
  expect_memory_failure(join, confirm_join(6, sortie),
                        alert("Erreur dans la lecture du fichier \"" + in + "/film.avi.m001\"..." +
                              NO_MEMORY + "\n\nL'opération ne peut continuer...\n"));
  EXPECT_TRUE(list_dir(out).empty());
  std::string joined;
  for (const std::string &name : piece_names("film.avi", 6)) joined += read_file(in + "/" + name);
  EXPECT_TRUE(joined == bytes) << "the pieces are untouched";
  EXPECT_EQ(read_file(in + "/film.avi.sha256"), sums);
}

// An allocation that fails part way, in the copy's own thread: the kernel's
// way throws as the allocator does, at its call number throw_at.
int throw_at = 0;
ssize_t allocation_fails(int fd_in, int64_t at, int fd_out, size_t len)
{
  if (--throw_at == 0) throw std::bad_alloc();
  return pipe_copy(fd_in, at, fd_out, len);
}

// The operation ends with the memory warning, its files removed by their
// holders on the way out (the pieces already hashed and flushed too), the
// file at the rebuilt name untouched; and the next press works.
TEST_F(Limits, AnAllocationThatFailsPartWayEndsTheOperationAndLeavesNothing)
{
  start_program();
  hooks.kernel_share = hooks.kernel_copy = nullptr;
  hooks.kernel_pipe = allocation_fails;
  // Pieces 1 and 2 are copied, piece 3 fails.
  throw_at = 3;
  choose_split();
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm_split(source, 6), no_memory}));
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_FALSE(progress.shown());
  EXPECT_TRUE(read_file(source) == bytes);

  make_set();
  write_file(sortie, "the old file");
  // Each piece takes two calls, the second finding its end: piece 2 fails.
  throw_at = 3;
  fake_nice::reset();
  choose_join();
  fake_nice::answers = {1, 0};
  press();
  const Box confirm_replace =
      ask("Vous êtes sur le point de rassembler 6 fichiers dans:\n\n\"" + sortie +
          "\"\n\nCe fichier EXISTE et sera remplacé par le contenu des divisions.\nSouhaitez vous "
          "continuer?");
  EXPECT_EQ(fake_nice::boxes, (std::vector<Box>{confirm_replace, no_memory}));
  EXPECT_EQ(list_dir(out), std::vector<std::string>{"film.avi"});
  EXPECT_EQ(read_file(sortie), "the old file");
  EXPECT_FALSE(progress.shown());

  // Not taken for an operation still running.
  fake_nice::reset();
  fake_nice::answers = {1, 0};
  throw_at = 0;
  press();
  EXPECT_EQ(fake_nice::boxes.front(), confirm_replace);
  EXPECT_EQ(fake_nice::boxes[1], join_verified(6));
  EXPECT_TRUE(read_file(sortie) == bytes);
}

// Descriptors run out: each message says so rather than guess about the
// disk, and nothing of the run is left. Through the streams, the copy
// itself takes no descriptor, so these counts are exact.
TEST_F(Limits, WhenDescriptorsRunOutTheMessageSaysSoAndNothingIsLeft)
{
  const std::string first = out + "/film.avi.m001";
  const struct {
    int more;  // descriptors the split may open
    Box box;
  } split_cases[] = {
      // The pieces' folder cannot be held, piece 1's unnamed file cannot
      // be made, or cannot be kept open.
      {1, alert("Erreur dans l'ouverture du fichier \"" + first + "\" en écriture..." + TOO_MANY_FILES)},
      {2, alert("Erreur dans l'ouverture du fichier \"" + first + "\" en écriture..." + TOO_MANY_FILES)},
      {3, alert("Erreur dans l'ouverture du fichier \"" + first + "\" en écriture..." + TOO_MANY_FILES)},
      // Piece 1 cannot be handed to the workers.
      {4, alert("Erreur dans l'écriture dans le fichier \"" + first + "\"..." + TOO_MANY_FILES)},
  };
  for (const auto &c : split_cases) {
    SCOPED_TRACE("split, " + std::to_string(c.more) + " more");
    const ChildRun run = press_in_child(
        RLIMIT_NOFILE, [&] { return descriptors_for(c.more); },
        [this] {
          use_way(Way::streams);
          choose_split();
        },
        {1});
    expect_ended_by_itself(run);
    EXPECT_EQ(run.boxes, (std::vector<Box>{confirm_split(source, 6), c.box}));
    EXPECT_TRUE(list_dir(out).empty());
  }

  make_set();
  const std::string piece = in + "/film.avi.m001";
  const std::string unreadable_piece = "Le fichier \"" + piece + "\"\n\nne peux être ouvert en lecture..." +
                                       TOO_MANY_FILES + "\n\nL'opération ne peux continuer...\n";
  const std::string unwritable = "Le fichier: \"" + sortie + "\"\n\nne peux être ouvert en écriture..." +
                                 TOO_MANY_FILES;
  const struct {
    int more;
    bool asked;  // the question came before
    Box box;
  } join_cases[] = {
      // Before the question, with the pieces' folder held: the destination
      // folder cannot be held, piece 1 cannot be opened to be looked at.
      {1, false, alert(unwritable)},
      {2, false, alert(unreadable_piece)},
      // After it: the rebuilt file cannot be kept open, piece 1 cannot be
      // opened, or it cannot be handed to the workers.
      {3, true, alert(unwritable)},
      {4, true, alert(unreadable_piece)},
      {5, true, alert("Erreur dans la lecture du fichier \"" + piece + "\"..." + TOO_MANY_FILES +
                      "\n\nL'opération ne peut continuer...\n")},
  };
  for (const auto &c : join_cases) {
    SCOPED_TRACE("join, " + std::to_string(c.more) + " more");
    const ChildRun run = press_in_child(
        RLIMIT_NOFILE, [&] { return descriptors_for(c.more); },
        [this] {
          use_way(Way::streams);
          choose_join();
        },
        {1});
    expect_ended_by_itself(run);
    const std::vector<Box> expected =
        c.asked ? std::vector<Box>{confirm_join(6, sortie), c.box} : std::vector<Box>{c.box};
    EXPECT_EQ(run.boxes, expected);
    EXPECT_TRUE(list_dir(out).empty());
  }
  std::string joined;
  for (const std::string &name : piece_names("film.avi", 6)) joined += read_file(in + "/" + name);
  EXPECT_TRUE(joined == bytes) << "the pieces are untouched";
}

// The failures' lines, for every errno the messages meet: what ran out is
// said, anything else keeps the message's own lines.
TEST(ExhaustedLine, NamesWhatRanOutAndNothingElse)
{
  EXPECT_STREQ(exhausted_line(EMFILE), "\nLe programme a trop de fichiers ouverts.");
  EXPECT_STREQ(exhausted_line(ENFILE), "\nLe programme a trop de fichiers ouverts.");
  EXPECT_STREQ(exhausted_line(ENOMEM), "\nPas assez de mémoire.");
  for (int error : {0, ENOSPC, EDQUOT, EROFS, EFBIG, EIO, EPERM, EACCES, EEXIST, ENAMETOOLONG})
    EXPECT_EQ(exhausted_line(error), nullptr) << strerror(error);
}

// Names longer than the folder takes are refused before any question, with
// the folder's own limit: a real one for the pieces (a name of 252 bytes
// gives pieces of 257), and one put in place where no file system at hand
// has a smaller one.
long small_limit = 0;
std::string small_folder;
long small_names(const char *folder)
{
  return folder == small_folder ? small_limit : NAME_MAX;
}

TEST_F(Limits, PieceNamesTooLongForTheFolderAreRefusedBeforeTheQuestion)
{
  start_program();
  const std::string name(252, 'n');
  const std::string file = in + "/" + name;
  write_file(file, bytes);
  use_typed_size("100000", OCTET);
  choose(file, out, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le nom des divisions \"" + name + ".m001\" est trop long: le "
                                   "dossier \"" + out + "\" n'accepte que des noms de 255 octets "
                                   "au plus.\n\nLe programme ne peux diviser ce fichier dans ce "
                                   "dossier...")});
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_FALSE(progress.shown());

  // In a folder of names of 12 bytes at most, "film.avi.m001" (13) does not
  // fit; with 14 the pieces fit, and "film.avi.sha256" (15) does not.
  hooks.folder_name_max = small_names;
  small_folder = out;
  small_limit = 12;
  fake_nice::reset();
  choose_split();
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le nom des divisions \"film.avi.m001\" est trop long: le "
                                   "dossier \"" + out + "\" n'accepte que des noms de 12 octets "
                                   "au plus.\n\nLe programme ne peux diviser ce fichier dans ce "
                                   "dossier...")});
  EXPECT_TRUE(list_dir(out).empty());

  small_limit = 14;
  fake_nice::reset();
  fake_nice::answers = {1};
  press();
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[1],
            message("La division du fichier\n\n\"" + source + "\"\n\nen 6 parties réussie avec "
                    "succès !\n\nLe nom de leur fichier de sommes de contrôle serait trop long: ces "
                    "divisions n'en ont pas."));
  EXPECT_EQ(list_dir(out), piece_names("film.avi", 6));
}

TEST_F(Limits, ARebuiltNameTooLongForTheFolderIsRefusedBeforeAnyQuestion)
{
  start_program();
  make_set();
  hooks.folder_name_max = small_names;
  small_folder = out;
  small_limit = 7;  // "film.avi" has 8 bytes
  choose_join();
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes,
            std::vector<Box>{alert("Le nom du fichier rassemblé \"film.avi\" est trop long: le "
                                   "dossier \"" + out + "\" n'accepte que des noms de 7 octets au "
                                   "plus...")});
  EXPECT_TRUE(list_dir(out).empty());
  EXPECT_FALSE(progress.shown());

  // One byte more, and it fits.
  small_limit = 8;
  fake_nice::reset();
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes,
            (std::vector<Box>{confirm_join(6, sortie), join_verified(6),
                              ask("voulez vous supprimer les fichiers des divisions de m001 à "
                                  "m006\net leur fichier de sommes de contrôle?")}));
  EXPECT_TRUE(read_file(sortie) == bytes);
}

}  // namespace
