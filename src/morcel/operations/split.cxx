// The split: one file into numbered pieces.
//
// A set appears only when it is whole: pieces 2 to N are written under
// their names, piece 1 unnamed (or under a hidden name), and piece 1 gets
// its name last, once every piece and the checksum file are on the disk.
// A split that dies part way leaves no first piece, so no join can start
// from what is left; the next split finds those pieces as old ones.
#include "operations/split.h"

#include "engine/checksum.h"
#include "engine/copy.h"
#include "engine/digest.h"
#include "engine/files.h"
#include "engine/hooks.h"
#include "engine/pieces.h"
#include "engine/recovery.h"
#include "engine/run_files.h"
#include "engine/translate.h"
#include "engine/units.h"
#include "operations/paths.h"
#include "operations/safety.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the workers found for one piece.
struct PieceCheck {
  std::string hash;
  int read_error = 0;  // of the source's range, hashed
  int error = 0;       // of the flush
};
// The pieces' findings, by number from 1, and their run.
using Checked = CheckedRun<std::vector<PieceCheck>>;

// The file to split as it was measured, and how it is cut.
struct SplitPlan {
  const char *fichier = nullptr;  // the source's path, for the messages
  const char *chemin = nullptr;   // the pieces' folder
  int64_t S = 0;                  // the division size
  Stream source;
  struct stat measured = {};
  int64_t L = 0;  // the source's length
  int N = 0;      // the number of pieces
  long name_max = 0;
  RecoveryChoice recovery;
  int K = 0;  // the pieces its recovery files rebuild, 0 for none
};

// The set's names: the pieces' path, whose extension slot takes each
// piece's number, from name_at on the name in the folder.
struct SetNames {
  HeapText path;
  char *slot = nullptr;
  size_t name_at = 0;
  const char *in_folder = nullptr;
  const char *name = nullptr;  // the source's own name
  std::string sums;            // the checksum file's path
  bool sums_fit = false;       // its name fits the folder
  bool sums_free = false;      // nothing, or an old checksum file of the set, is there
  bool write_sums = false;
};

// error is the failure's errno: when it says what ran out, the message
// says it instead of guessing.
void write_failed(Observer &observer, const char *path, int error)
{
  if (const char *exhausted = exhausted_line(error))
    observer.alert(_("Erreur dans l'écriture dans le fichier \"%s\"...%s"), path, exhausted);
  else
    observer.alert(_("Erreur dans l'écriture dans le fichier \"%s\"...\nPeu être pas assez "
                     "d'espace?\nOu disque protégé en écriture?..."),
                   path);
}

void open_failed(Observer &observer, const char *path, int error)
{
  const char *exhausted = exhausted_line(error);
  observer.alert(_("Erreur dans l'ouverture du fichier \"%s\" en écriture...%s"), path,
                 exhausted ? exhausted : "");
}

void read_failed(Observer &observer, const char *fichier)
{
  observer.alert(_("Erreur dans la lecture du fichier \"%s\"...\nLe fichier a peut-être été "
                   "modifié pendant la division."),
                 fichier);
}

// Piece names longer than the pieces' folder takes would fail at the first
// piece, after the question: refused before it. *name_max is the folder's
// limit, which the checksum file's name must meet too.
bool piece_names_fit(Observer &observer, const char *fichier, const char *chemin, long *name_max)
{
  *name_max = hooks.folder_name_max(chemin);
  const char *name = name_of(fichier);
  if (strlen(name) + PIECE_EXT_LEN <= (size_t)*name_max) return true;
  const std::string first = std::string(name) + ".m001";
  observer.alert(_("Le nom des divisions \"%s\" est trop long: le dossier \"%s\" n'accepte que "
                   "des noms de %li octets au plus.\n\nLe programme ne peux diviser ce fichier "
                   "dans ce dossier..."),
                 first.c_str(), chemin, *name_max);
  return false;
}

// The recovery files' names are longer than the pieces': refused before
// the question too, when the folder does not take the longest.
bool recovery_names_fit(Observer &observer, const SplitPlan &plan)
{
  if (plan.K <= 0) return true;
  const std::vector<std::string> names =
      recovery::recovery_names(name_of(plan.fichier), (uint32_t)plan.K);
  for (const std::string &name : names) {
    if (name.size() <= (size_t)plan.name_max) continue;
    observer.alert(_("Le nom des fichiers de réparation \"%s\" est trop long: le dossier \"%s\" "
                     "n'accepte que des noms de %li octets au plus.\n\nLe programme ne peux "
                     "diviser ce fichier dans ce dossier avec des fichiers de réparation..."),
                   name.c_str(), plan.chemin, plan.name_max);
    return false;
  }
  return true;
}

// Opens and measures the source, counts its pieces and asks to go on.
Outcome plan_split(SplitPlan &plan, Observer &observer)
{
  plan.source.reset(open_user_stream(plan.fichier, &plan.measured));
  if (!plan.source) {
    observer.alert(_("Erreur, le programme ne peux ouvrir le fichier \"%s\" en lecture...\n"),
                   plan.fichier);
    return Outcome::failed;
  }
  if (fseeko(plan.source.get(), 0, SEEK_END) != 0) {
    observer.alert(_("Erreur, le programme ne peux se positionner dans le fichier..."));
    return Outcome::failed;
  }
  plan.L = ftello(plan.source.get());
  if (plan.L <= 0) {
    observer.alert(_("Erreur, le programme ne peux lire la taille du fichier..."));
    return Outcome::failed;
  }
  rewind(plan.source.get());

  const int64_t count = piece_count(plan.L, plan.S);
  if (count > MAX_PIECES) {
    observer.alert(_("Erreur, vous avez dépassé le seuil de 999 divisions...\n"));
    return Outcome::failed;
  }
  if (count < 2) {
    observer.message(_("Après le calcul, la taille de ce fichier est de %s. Elle ne dépasse même "
                       "pas une division."),
                     octet_to_string(plan.L));
    return Outcome::failed;
  }
  plan.N = (int)count;
  plan.K = recovery_pieces(plan.recovery, plan.N);
  if (!piece_names_fit(observer, plan.fichier, plan.chemin, &plan.name_max) ||
      !recovery_names_fit(observer, plan))
    return Outcome::failed;
  if (!observer.ask(ngettext("Vous êtes sur le point de diviser le fichier:\n\n\"%s\"\n\nEn %i parties... "
                             "Continuer?",
                             "Vous êtes sur le point de diviser le fichier:\n\n\"%s\"\n\nEn %i parties... "
                             "Continuer?", plan.N),
                    plan.fichier, plan.N))
    return Outcome::declined;
  return Outcome::done;
}

// Whatever sits at a name of the set from an earlier split: anything at a
// piece name 1 to 999 (a join would take pieces past the new count), a
// checksum file of the set and its recovery files. None of them may be
// the source itself. Asks to remove them; done when there were none or
// all are gone, and their removal is on the disk.
Outcome clear_old_pieces(const Folder &folder, SetNames &names, bool sums_ours,
                         const struct stat &source, Observer &observer)
{
  std::vector<std::string> old;
  for (int k = 1; k <= MAX_PIECES; k++) {
    piece_name(names.slot, k);
    if (name_taken_at(folder.fd.get(), names.in_folder)) old.push_back(names.path.get());
  }
  if (sums_ours) old.push_back(names.sums);
  // And its recovery files, ours or another tool's.
  for (const std::string &name : recovery::find_recovery_files(folder.fd.get(), names.name))
    old.push_back(std::string(names.path.get(), names.name_at) + name);
  for (const std::string &name : old) {
    struct stat st;
    if (fstatat(folder.fd.get(), name.c_str() + names.name_at, &st, 0) == 0 &&
        same_file(st, source)) {
      observer.alert(_("La division:\n\"%s\"\nest le fichier à diviser lui-même.\n\nLe programme "
                       "ne peux diviser un fichier dans lui-même..."),
                     name.c_str());
      return Outcome::failed;
    }
  }
  if (old.empty()) return Outcome::done;

  if (!observer.ask(_("Le programme a trouvé quelques anciennes divisions du fichier à "
                      "diviser.\n\npar exemple:\n\"%s\"\n\nCes fichiers doivent être "
                      "supprimés...\n\nLe souhaitez vous?"),
                    old.front().c_str())) {
    observer.alert(_("Si ces fichiers de divisions existent encore le\nprogramme ne peux diviser "
                     "le fichier..."));
    return Outcome::declined;
  }
  // What sits at each name goes, a link and never its target; a folder
  // stays. One that remains stops the split, once the others are gone.
  const std::string *remains = nullptr;
  for (const std::string &name : old)
    if (unlinkat(folder.fd.get(), name.c_str() + names.name_at, 0) != 0 && errno != ENOENT &&
        !remains)
      remains = &name;
  if (remains) {
    observer.alert(_("Le fichier \"%s\" n'a pas pu être supprimé.\n\nSi ces fichiers de divisions "
                     "existent encore le\nprogramme ne peux diviser le fichier..."),
                   remains->c_str());
    return Outcome::failed;
  }
  // Until the removals are on the disk, a power cut could bring an old
  // first piece back beside the new pieces, a set of no version of the file.
  if (!sync_folder_fd(folder.fd.get())) {
    write_failed(observer, folder.path.c_str(), errno);
    return Outcome::failed;
  }
  observer.message(_("Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le "
                     "fichier..."));
  return Outcome::done;
}

// The set's names; false when there is no memory for them.
bool name_the_set(const SplitPlan &plan, SetNames &names)
{
  names.name = name_of(plan.fichier);
  names.path = path_in_folder(plan.chemin, names.name, PIECE_EXT_LEN);
  if (!names.path) return false;
  names.slot = names.path.get() + strlen(names.path.get());
  names.name_at = (size_t)(names.slot - names.path.get()) - strlen(names.name);
  names.in_folder = names.path.get() + names.name_at;
  names.sums = std::string(names.path.get()) + ".sha256";
  return true;
}

// What sits at the checksum file's name: one of this set goes with its
// old pieces; any other file of that name is the user's, left alone, and
// the set then has none. Nor does a set whose pieces' names are just short
// enough, but not its own. Only a file whose every line is a piece's is
// this set's: one that also lists other files, or cannot all be read, may
// hold what the user keeps.
void look_at_old_sums(const SplitPlan &plan, SetNames &names, ChecksumFile *sums_found)
{
  ChecksumList old_sums;
  *sums_found = read_checksum_file(names.sums.c_str(), names.name, &old_sums);
  names.sums_free = *sums_found == CHECKSUMS_ABSENT || *sums_found == CHECKSUMS_OURS;
  names.sums_fit = strlen(names.name) + strlen(".sha256") <= (size_t)plan.name_max;
  names.write_sums = hooks.checksums && names.sums_fit && names.sums_free;
}

// About what the recovery files take: a slice of a piece's size for each
// piece they rebuild, in its packet.
int64_t recovery_bytes(const SplitPlan &plan)
{
  if (plan.K <= 0 || plan.S > (INT64_MAX - 65536) / plan.K) return plan.K > 0 ? plan.S : 0;
  return (int64_t)plan.K * (plan.S + 4096) + 65536;
}

// The folder held and locked for the whole run, what an earlier set left
// there cleared, and the room asked about now rather than failing part way.
Outcome prepare_folder(const SplitPlan &plan, SetNames &names, Folder *folder, Observer &observer)
{
  if (!name_the_set(plan, names)) {
    observer.alert(_("Pas assez de mémoire..."));
    return Outcome::failed;
  }
  *folder = open_folder(plan.chemin);
  if (!folder->fd) {
    // Out of descriptors the folder is fine: the first piece is what fails.
    const int error = errno;
    piece_name(names.slot, 1);
    if (exhausted_line(error))
      open_failed(observer, names.path.get(), error);
    else
      observer.alert(_("Le répertoire \"%s\" est invalide..."), plan.chemin);
    return Outcome::failed;
  }
  piece_name(names.slot, 1);
  if (!lock_set(observer, *folder, true, names.path.get())) return Outcome::failed;
  *names.slot = '\0';

  ChecksumFile sums_found;
  look_at_old_sums(plan, names, &sums_found);
  const Outcome cleared =
      clear_old_pieces(*folder, names, sums_found == CHECKSUMS_OURS, plan.measured, observer);
  if (cleared != Outcome::done) return cleared;
  // Room for every piece, and FAT32's limit on a file of 4 GiB (the first
  // piece is the largest).
  if (!confirm_free_space(observer, plan.chemin, plan.L + recovery_bytes(plan)) ||
      !confirm_fat_split(observer, plan.chemin, plan.S))
    return Outcome::declined;
  // The run reaches its pieces through the folder, but a set at a path no
  // other program can open could never be joined.
  if (strlen(names.path.get()) + PIECE_EXT_LEN >= PATH_MAX) {
    open_failed(observer, names.path.get(), ENAMETOOLONG);
    return Outcome::failed;
  }
  remove_leftovers(folder->fd.get());
  return Outcome::done;
}

// Hands a finished piece to the workers: its hash when the set gets a
// checksum file, and its flush to the disk. The hash is of the source's
// range of the piece, from at for length bytes, which the copy has just
// read (its pages are in memory, where the piece's own may not be: a
// shared piece has the source's blocks but not its pages), and which the
// piece holds byte for byte; a source changed meanwhile is caught at the
// end, by its size and time.
void check_piece(RunFiles &run, int source, int64_t at, int64_t length,
                 FILE *piece, PieceCheck *check, bool hash)
{
  const SharedDescriptor fd = duplicate(piece);
  if (!fd) {
    check->error = errno;
    return;
  }
  // Two jobs, side by side: the flush writes the piece while the hash
  // reads the source, neither waiting for the other.
  if (hash)
    run.workers.run([source, at, length, check, &run] {
      check->read_error = digest_of_range(source, DIGEST_SHA256, at, length, &check->hash,
                                          &run.workers.stopping_flag());
    });
  run.workers.run([fd, check] {
    if (!sync_file(fd->get())) check->error = errno;
  });
}

// Copies piece c + 1 (of P bytes) from the source into its file.
Outcome copy_piece(const SplitPlan &plan, SetNames &names, BlockCopy &copy,
                   int source, int c, Checked &checked, Observer &observer)
{
  RunFiles &run = checked.run;
  const int k = c + 1;
  piece_name(names.slot, k);
  Stream piece(k == 1 ? run.create_unplaced(names.in_folder) : run.create(names.in_folder));
  if (!piece) {
    open_failed(observer, names.path.get(), errno);
    return Outcome::failed;
  }
  const int64_t P = c == plan.N - 1 ? plan.L - (int64_t)(plan.N - 1) * plan.S : plan.S;
  copy_to(copy, piece.get(), P);
  observer.progress(-1, -1, name_of(names.path.get()));

  for (int64_t left = P; left > 0;) {
    const int p = percent(P - left, P);
    observer.progress(overall_percent(c, p, plan.N), p, nullptr);
    observer.keep_progress_shown();
    if (operation_stopped(observer, run, false)) return Outcome::stopped;

    size_t got = 0;
    const CopyResult result = copy_block(copy, (size_t)left, &got);
    if (result == COPY_SOURCE_ENDED || result == COPY_READ_FAILED) {
      // The source is shorter than it was measured, or unreadable: the
      // pieces would not add up to the file.
      read_failed(observer, plan.fichier);
      return Outcome::failed;
    }
    if (result == COPY_WRITE_FAILED) {
      write_failed(observer, names.path.get(), copy.error);
      return Outcome::failed;
    }
    left -= (int64_t)got;
    observer.copied((int64_t)c * plan.S + (P - left));
  }
  observer.progress(-1, 100, nullptr);
  // The stream's last bytes reach the file only now.
  if (fflush(piece.get()) != 0) {
    write_failed(observer, names.path.get(), errno);
    return Outcome::failed;
  }
  check_piece(run, source, (int64_t)c * plan.S, P, piece.get(), &checked.found[(size_t)k],
              names.write_sums);
  if (!close_stream(piece)) {
    write_failed(observer, names.path.get(), errno);
    return Outcome::failed;
  }
  // Each piece has two jobs, its flush holding its descriptor.
  return wait_for_workers(observer, run, false, 2 * MAX_WAITING_PIECES) ? Outcome::done
                                                                        : Outcome::stopped;
}

// Pieces copied side by side, each on a thread of its own through its own
// pipe, where the file system takes bytes faster from several writers than
// from one (tmpfs, a fast disk's page cache): the copy itself is then the
// cost, in the page allocation of the written file. Whether it gains is
// measured as the copy goes: the first pieces are copied one at a time,
// the next ones side by side, and the faster way is kept for the rest, as
// the kernel calls' sizes are chosen by their times.
// The least piece and the bytes each way copies before it is judged are
// in the hooks (hooks.lane_least, hooks.lane_trial).
// Four lanes: on ext4 eight writers pay more CPU for the same bytes in the
// kernel's page allocation (a fifth more for a 1 GiB split) and finish no
// sooner behind the flush; on tmpfs four are already 2 to 3 times one.
enum {
  LANES = 4,  // the most pieces copied at once
};
const double LANES_GAIN = 1.5;  // side by side is kept when this much faster

// One piece of a round of pieces copied side by side.
struct LanePiece {
  int c = 0;       // its index, from 0
  int64_t P = 0;   // its bytes
  Stream piece;
  BlockCopy copy;
  CopyResult result = COPY_DONE;
  int error = 0;
};

// How the split copies its pieces from the next one on.
struct Pace {
  int lanes = 1;            // pieces at once
  bool judged = false;      // the way is chosen for good
  bool possible = false;    // the pieces go through the program's own pipe
  double one_rate = 0;      // bytes a second, one piece at a time
  int64_t bytes = 0;        // copied by the current way since it was taken
  double seconds = 0;
};

// What the lanes of a round may copy, and have: the window is drawn a
// percent at a time, as one at a time, only if the lanes never copy past
// the percent after the one it draws. Left to run, they copy several
// percents while it draws one, and it skips them.
struct LaneGate {
  std::mutex mutex;
  std::condition_variable moved;  // room for the lanes, bytes for the window, or the end
  int64_t open_to = 0;  // bytes of the round the lanes may copy for now
  int64_t handed = 0;   // bytes handed to the lanes' calls, copied or on their way
  int64_t copied = 0;   // bytes the lanes have copied
  int64_t wake_at = 0;  // the window's thread waits for this many
  size_t running = 0;   // lanes not ended yet
  bool halt = false;    // a stop or a lane's failure: every lane ends
};

// Copies the round's pieces, lane i taking every lanes-th from i, each call
// as much as the gate leaves room for; stops early at a halt.
void copy_lane(std::vector<std::unique_ptr<LanePiece>> &round, size_t i, size_t lanes,
               LaneGate &gate)
{
  for (size_t j = i; j < round.size(); j += lanes) {
    LanePiece &l = *round[j];
    for (int64_t left = l.P; left > 0;) {
      std::unique_lock<std::mutex> lock(gate.mutex);
      gate.moved.wait(lock, [&gate] { return gate.halt || gate.handed < gate.open_to; });
      if (gate.halt) break;
      // No more than one call's worth, so that the room goes to every lane.
      const int64_t call = (int64_t)(l.copy.call ? l.copy.call : first_call_size(l.P));
      const int64_t n = std::min(std::min(left, gate.open_to - gate.handed), call);
      gate.handed += n;
      lock.unlock();

      size_t got = 0;
      const CopyResult result = copy_block(l.copy, (size_t)n, &got);
      lock.lock();
      gate.handed -= n - (int64_t)got;
      gate.copied += (int64_t)got;
      if (result != COPY_DONE) {
        l.result = result;
        l.error = l.copy.error;
        gate.halt = true;
      }
      if ((int64_t)got < n || gate.copied >= gate.wake_at || gate.halt) gate.moved.notify_all();
      if (gate.halt) break;
      left -= (int64_t)got;
    }
  }
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.running--;
  gate.moved.notify_all();
}

// Where a round of pieces c0 on stands once copied of its bytes are
// copied, on the bars: as if its pieces were copied one after the other,
// as one at a time.
struct RoundPlace {
  int c = 0;        // the piece, from 0
  int piece = 0;    // its bar's percent
  int overall = 0;  // the overall bar's
};
RoundPlace place_in_round(const SplitPlan &plan, int c0, int c_end, int64_t copied)
{
  RoundPlace r;
  const int64_t at = (int64_t)c0 * plan.S + copied;
  r.c = (int)std::min<int64_t>(at / plan.S, c_end - 1);
  const int64_t P = r.c == plan.N - 1 ? plan.L - (int64_t)(plan.N - 1) * plan.S : plan.S;
  r.piece = percent(at - (int64_t)r.c * plan.S, P);
  r.overall = overall_percent(r.c, r.piece, plan.N);
  return r;
}

// The least bytes of the round, up to all of them, at which the overall
// bar shows the wanted percent; one more than all when it does not within
// the round.
int64_t bytes_to_percent(const SplitPlan &plan, int c0, int c_end, int64_t all, int wanted)
{
  int64_t low = 0, high = all + 1;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (place_in_round(plan, c0, c_end, mid).overall >= wanted)
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

// Copies pieces c0 to c1 - 1 side by side, then hands each to the workers
// in order, as copy_piece does one at a time; the first failure in piece
// order is the one said, as it would be one piece at a time.
Outcome copy_round(const SplitPlan &plan, SetNames &names, int source_fd, FILE *source, int c0,
                   int c1, int lanes, Workers &copiers, Checked &checked, Observer &observer)
{
  RunFiles &run = checked.run;
  std::vector<std::unique_ptr<LanePiece>> round;
  int unopened = -1, open_error = 0;
  lane_rounds++;
  for (int c = c0; c < c1; c++) {
    piece_name(names.slot, c + 1);
    std::unique_ptr<LanePiece> l(new (std::nothrow) LanePiece);
    // Piece 1 is named last, as one at a time.
    if (l) l->piece.reset(c == 0 ? run.create_unplaced(names.in_folder) : run.create(names.in_folder));
    if (!l || !l->piece) {
      unopened = c;
      open_error = l ? errno : ENOMEM;
      break;
    }
    l->c = c;
    l->P = c == plan.N - 1 ? plan.L - (int64_t)(plan.N - 1) * plan.S : plan.S;
    copy_from(l->copy, source);
    l->copy.at = (int64_t)c * plan.S;
    l->copy.kernel_only = true;
    copy_to(l->copy, l->piece.get(), l->P);
    round.push_back(std::move(l));
  }
  const int c_end = c0 + (int)round.size();
  int64_t all = 0;
  for (const auto &l : round) all += l->P;
  LaneGate gate;
  // Room up to the percent after the next one: the lanes copy the next
  // while the window draws the one just reached.
  auto open_past = [&](int shown) {
    gate.wake_at = std::min(all, bytes_to_percent(plan, c0, c_end, all, shown + 1));
    gate.open_to = std::min(
        all, std::max(gate.wake_at, bytes_to_percent(plan, c0, c_end, all, shown + 2) - 1));
  };
  const size_t lanes_now = std::min(round.size(), (size_t)lanes);
  gate.running = lanes_now;
  if (lanes_now > 0) open_past(place_in_round(plan, c0, c_end, 0).overall);
  for (size_t i = 0; i < lanes_now; i++)
    copiers.run([&round, i, lanes_now, &gate] { copy_lane(round, i, lanes_now, gate); });
  for (int named = -1; lanes_now > 0;) {
    int64_t copied = 0;
    bool over = false;
    {
      // Woken at each percent, and often enough besides for the piece bar
      // and the window's events.
      std::unique_lock<std::mutex> lock(gate.mutex);
      gate.moved.wait_for(lock, std::chrono::milliseconds(20), [&gate] {
        return gate.running == 0 || gate.copied >= gate.wake_at;
      });
      copied = gate.copied;
      over = gate.running == 0;
      open_past(place_in_round(plan, c0, c_end, copied).overall);
      gate.moved.notify_all();
    }
    const RoundPlace at = place_in_round(plan, c0, c_end, copied);
    if (at.c != named && !over) {
      piece_name(names.slot, at.c + 1);
      observer.progress(-1, -1, name_of(names.path.get()));
      named = at.c;
    }
    observer.progress(at.overall, at.piece, nullptr);
    observer.copied((int64_t)c0 * plan.S + copied);
    if (over) break;
    observer.keep_progress_shown();
    if (observer.stop_requested()) {
      // The lanes write into this run's files: they end before those go.
      {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.halt = true;
        gate.moved.notify_all();
      }
      copiers.wait_until(0, INT_MAX);
      operation_stopped(observer, run, false);
      return Outcome::stopped;
    }
  }
  // The lanes have left the gate, which goes with this call.
  copiers.wait_until(0, INT_MAX);
  for (const auto &l : round) {
    piece_name(names.slot, l->c + 1);
    if (l->result == COPY_SOURCE_ENDED || l->result == COPY_READ_FAILED) {
      read_failed(observer, plan.fichier);
      return Outcome::failed;
    }
    if (l->result == COPY_WRITE_FAILED) {
      write_failed(observer, names.path.get(), l->error);
      return Outcome::failed;
    }
    if (fflush(l->piece.get()) != 0) {
      write_failed(observer, names.path.get(), errno);
      return Outcome::failed;
    }
    check_piece(run, source_fd, (int64_t)l->c * plan.S, l->P, l->piece.get(),
                &checked.found[(size_t)l->c + 1], names.write_sums);
    if (!close_stream(l->piece)) {
      write_failed(observer, names.path.get(), errno);
      return Outcome::failed;
    }
  }
  if (unopened >= 0) {
    piece_name(names.slot, unopened + 1);
    open_failed(observer, names.path.get(), open_error);
    return Outcome::failed;
  }
  observer.progress(-1, 100, nullptr);
  // Each piece has two jobs, its flush holding its descriptor.
  return wait_for_workers(observer, run, false, 2 * MAX_WAITING_PIECES) ? Outcome::done
                                                                        : Outcome::stopped;
}

// After copy bytes in seconds the current way: one piece at a time is
// judged against pieces side by side once each has copied hooks.lane_trial
// bytes.
void judge_pace(Pace &pace, int64_t bytes, double seconds)
{
  if (pace.judged) return;
  pace.bytes += bytes;
  pace.seconds += seconds;
  if (pace.bytes < hooks.lane_trial || pace.seconds <= 0) return;
  const double rate = (double)pace.bytes / pace.seconds;
  if (pace.lanes == 1) {
    pace.one_rate = rate;
    pace.lanes = LANES;
  } else {
    pace.judged = true;
    if (rate < LANES_GAIN * pace.one_rate) pace.lanes = 1;
  }
  pace.bytes = 0;
  pace.seconds = 0;
}

// The checksum file, whole and on the disk, under a name of its own only
// once it is: the set's line for each piece, as sha256sum writes them.
bool write_checksums(RunFiles &run, const std::string &sums, const char *name,
                     const std::vector<PieceCheck> &checks)
{
  Stream f(run.create_unplaced(sums));
  if (!f) return false;
  char ext[PIECE_EXT_LEN + 1];
  for (size_t k = 1; k < checks.size(); k++) {
    piece_name(ext, (int)k);
    const std::string line = checksum_line(checks[k].hash, std::string(name) + ext);
    if (fwrite(line.data(), 1, line.size(), f.get()) != line.size()) return false;
  }
  return fflush(f.get()) == 0 && sync_file(fileno(f.get())) && close_stream(f) &&
         run.place(sums, false);
}

// Where the recovery files' engine found a failure: its file's path and
// the program's words for it.
void recovery_failed(Observer &observer, const SetNames &names, const recovery::Result &r)
{
  const std::string path = std::string(names.path.get(), names.name_at) + r.file;
  switch (r.outcome) {
  case recovery::Outcome::no_memory: observer.alert(_("Pas assez de mémoire...")); break;
  case recovery::Outcome::cannot_read:
  case recovery::Outcome::changed: read_failed(observer, path.c_str()); break;
  case recovery::Outcome::exists: open_failed(observer, path.c_str(), r.error); break;
  default: write_failed(observer, path.c_str(), r.error); break;
  }
}

// The recovery files asked for, once every piece and the checksum file
// are on the disk and before piece 1 has its name: a set with its first
// piece has all of them. They are this run's: a failure or a stop after
// them removes them with the pieces. Piece 1, still unnamed, is read
// through the descriptor the run keeps for it.
Outcome write_recovery_files(const SplitPlan &plan, SetNames &names, RunFiles &run,
                             Observer &observer)
{
  if (plan.K <= 0) return Outcome::done;
  if (operation_stopped(observer, run, false)) return Outcome::stopped;
  std::vector<recovery::Piece> pieces((size_t)plan.N);
  char ext[PIECE_EXT_LEN + 1];
  for (int k = 1; k <= plan.N; k++) {
    recovery::Piece &p = pieces[(size_t)k - 1];
    piece_name(ext, k);
    p.name = std::string(names.name) + ext;
    p.size = (uint64_t)(k < plan.N ? plan.S : plan.L - (int64_t)(plan.N - 1) * plan.S);
  }
  piece_name(names.slot, 1);
  pieces[0].fd = run.unplaced_fd(names.in_folder);
  std::vector<std::string> made = recovery::recovery_names(names.name, (uint32_t)plan.K);
  run.reserve_made(made.size());

  // The engine reports from this thread: the window stays live, and a stop
  // asked there reaches the engine through its flag.
  std::atomic<bool> stop{false};
  recovery::Progress progress;
  progress.stop = &stop;
  progress.report = [&observer, &stop](double done) {
    observer.progress(100, (int)(done * 100), nullptr);
    observer.keep_progress_shown();
    observer.waiting();
    if (observer.stop_requested()) stop = true;
  };
  observer.progress(100, 0, _("Fichiers de réparation..."));
  const recovery::Result r =
      recovery::write_recovery(run.folder(), names.name, pieces, (uint32_t)plan.K, progress);
  if (r.ok()) {
    for (std::string &name : made) run.note_made(std::move(name));
    observer.progress(100, 100, nullptr);
    return Outcome::done;
  }
  if (r.outcome == recovery::Outcome::stopped && operation_stopped(observer, run, false))
    return Outcome::stopped;
  recovery_failed(observer, names, r);
  return Outcome::failed;
}

// Once every piece is copied: the source unchanged, every piece hashed and
// on the disk, the checksum file written, and piece 1 named last.
Outcome seal_set(const SplitPlan &plan, SetNames &names, Checked &checked, Observer &observer)
{
  RunFiles &run = checked.run;
  // The pieces hold the file as it was measured: one that changed since
  // (grown, rewritten) would be cut into pieces of no version of it.
  struct stat now;
  if (fstat(fileno(plan.source.get()), &now) != 0 || now.st_size != plan.measured.st_size ||
      now.st_mtim.tv_sec != plan.measured.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != plan.measured.st_mtim.tv_nsec) {
    read_failed(observer, plan.fichier);
    return Outcome::failed;
  }
  if (!finish_workers(observer, run, false)) return Outcome::stopped;
  for (int k = 1; k <= plan.N; k++) {
    const PieceCheck &found = checked.found[(size_t)k];
    // The source that cannot be read through is the source's failure; what
    // ran out (memory, descriptors) is said for the piece, as it always was.
    if (found.read_error && !exhausted_line(found.read_error)) {
      read_failed(observer, plan.fichier);
      return Outcome::failed;
    }
    if (found.read_error || found.error) {
      piece_name(names.slot, k);
      write_failed(observer, names.path.get(), found.read_error ? found.read_error : found.error);
      return Outcome::failed;
    }
  }
  if (names.write_sums &&
      !write_checksums(run, names.sums.substr(names.name_at), names.name, checked.found)) {
    write_failed(observer, names.sums.c_str(), errno);
    return Outcome::failed;
  }
  const Outcome recovered = write_recovery_files(plan, names, run, observer);
  if (recovered != Outcome::done) return recovered;
  // The last moment a stop still leaves nothing: once piece 1 has its
  // name the set is whole.
  if (stopped_before_naming(observer, run, false)) return Outcome::stopped;
  piece_name(names.slot, 1);
  if (!run.place(names.in_folder, false)) {
    // Something came to that name since the old pieces were removed.
    open_failed(observer, names.path.get(), errno);
    return Outcome::failed;
  }
  if (!run.sync_folder()) {
    write_failed(observer, names.path.get(), errno);
    return Outcome::failed;
  }
  run.commit();
  return Outcome::done;
}

void report_split(const SplitPlan &plan, const SetNames &names, Observer &observer)
{
  if (hooks.checksums && !names.sums_fit)
    observer.message(ngettext("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\nLe nom de leur fichier de sommes de contrôle serait trop long: ces "
                              "divisions n'en ont pas.",
                              "La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\nLe nom de leur fichier de sommes de contrôle serait trop long: ces "
                              "divisions n'en ont pas.", plan.N),
                     plan.fichier, plan.N);
  else if (hooks.checksums && !names.sums_free)
    observer.message(ngettext("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\n\"%s\" existe déjà et n'est pas un fichier de sommes de contrôle de "
                              "ces divisions: il a été laissé tel quel, sans sommes de contrôle.",
                              "La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\n\"%s\" existe déjà et n'est pas un fichier de sommes de contrôle de "
                              "ces divisions: il a été laissé tel quel, sans sommes de contrôle.", plan.N),
                     plan.fichier, plan.N, names.sums.c_str());
  else if (hooks.checksums)
    observer.message(ngettext("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\nLes sommes de contrôle SHA-256 des divisions sont dans \"%s\".",
                              "La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !"
                              "\n\nLes sommes de contrôle SHA-256 des divisions sont dans \"%s\".",
                              plan.N),
                     plan.fichier, plan.N, names.sums.c_str());
  else
    observer.message(ngettext("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !",
                              "La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !", plan.N),
                     plan.fichier, plan.N);
}

}  // namespace

std::atomic<long> lane_rounds{0};

int recovery_pieces(const RecoveryChoice &choice, int count)
{
  if (choice.none() || count <= 0) return 0;
  int k = choice.pieces > 0 ? choice.pieces : (int)(((int64_t)count * choice.percent + 99) / 100);
  if (k < 1) k = 1;
  return k < count ? k : count;
}

Outcome split_file(const char *source, const char *folder, int64_t size, Observer &observer,
                   RecoveryChoice recovery)
{
  SplitPlan plan;
  plan.fichier = source;
  plan.chemin = folder;
  plan.S = size;
  plan.recovery = recovery;
  Outcome step = plan_split(plan, observer);
  if (step != Outcome::done) return step;

  SetNames names;
  Folder held;
  step = prepare_folder(plan, names, &held, observer);
  if (step != Outcome::done) return step;

  // The pieces may be read by whoever may read the file, no one else.
  Checked checked(held.fd.get(), copied_mode(plan.measured), (size_t)plan.N + 1);
  BlockCopy copy;
  copy_from(copy, plan.source.get());
  // The workers hash the source's ranges with pread on its descriptor,
  // whose position is the copy's: the plan outlives the workers, which the
  // run stops before it goes.
  ShownProgress shown{observer};
  observer.begin(plan.L, false);
  // The threads of pieces copied side by side, stopped before the run's
  // files go.
  Workers copiers;
  Pace pace;
  // Side by side only through the program's own pipe, whose each thread
  // has its own, and only for pieces large enough to time.
  const bool lanes_fit =
      hooks.kernel_pipe == pipe_copy && plan.S >= hooks.lane_least && plan.N > 2;
  if (hooks.lanes_from_start) {
    pace.possible = lanes_fit;
    pace.lanes = LANES;
    pace.judged = true;
  }
  for (int c = 0; c < plan.N;) {
    const double start = monotonic_seconds();
    const int lanes = pace.possible ? pace.lanes : 1;
    const int next = lanes == 1 ? c + 1 : std::min(plan.N, c + lanes);
    step = lanes == 1 ? copy_piece(plan, names, copy, fileno(plan.source.get()), c, checked,
                                   observer)
                      : copy_round(plan, names, fileno(plan.source.get()), plan.source.get(), c,
                                   next, lanes, copiers, checked, observer);
    if (step != Outcome::done) return step;
    const int64_t bytes = std::min(plan.L, (int64_t)next * plan.S) - (int64_t)c * plan.S;
    // And only where the first piece went through the kernel, and its
    // blocks could not be shared (which costs nothing whatever the way).
    if (c == 0 && !hooks.lanes_from_start)
      pace.possible = lanes_fit && copy.kernel && !copy.share && !copy.network;
    judge_pace(pace, bytes, monotonic_seconds() - start);
    c = next;
    copy.at = (int64_t)c * plan.S;
  }
  observer.progress(100, 100, nullptr);

  step = seal_set(plan, names, checked, observer);
  if (step != Outcome::done) return step;
  report_split(plan, names, observer);
  return Outcome::done;
}
