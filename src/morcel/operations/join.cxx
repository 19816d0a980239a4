// The join: a piece set back into the one file, byte for byte.
//
// The rebuilt file appears only when it is whole: it is written unnamed
// (or under a hidden name) in the destination folder and renamed over the
// rebuilt name once its last byte is on the disk. Until then the file that
// was there is untouched, whatever happens. When the set has its checksum
// file, every piece is checked against it while it is copied; when the file
// beside the pieces gives the rebuilt file's sum, the rebuilt file is
// checked before it takes its name.
#include "operations/join.h"

#include "engine/attributes.h"
#include "engine/checksum.h"
#include "engine/copy.h"
#include "engine/digest.h"
#include "engine/files.h"
#include "engine/hooks.h"
#include "engine/pieces.h"
#include "engine/recovery.h"
#include "engine/run_files.h"
#include "engine/sum_files.h"
#include "engine/translate.h"
#include "operations/paths.h"
#include "operations/safety.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// error is the failure's errno (0 when there is none): when it says what
// ran out, the message says it instead of guessing.
void write_failed(Observer &observer, const char *sortie, int error)
{
  if (const char *exhausted = exhausted_line(error))
    observer.alert(_("Erreur dans l'écriture dans le fichier:\n\"%s\"%s"), sortie, exhausted);
  else
    observer.alert(_("Erreur dans l'écriture dans le fichier:\n\"%s\"\nDisque plein ou protégé en "
               "écriture?"),
             sortie);
}

void piece_unreadable(Observer &observer, const char *piece, int error)
{
  const char *exhausted = exhausted_line(error);
  observer.alert(_("Le fichier \"%s\"\n\nne peux être ouvert en lecture...%s\n\nL'opération ne peux "
             "continuer...\n"),
           piece, exhausted ? exhausted : "");
}

void read_failed(Observer &observer, const char *piece, int error)
{
  const char *exhausted = exhausted_line(error);
  observer.alert(_("Erreur dans la lecture du fichier \"%s\"...%s\n\nL'opération ne peut continuer...\n"),
           piece, exhausted ? exhausted : "");
}

void output_unwritable(Observer &observer, const char *sortie, int error)
{
  const char *exhausted = exhausted_line(error);
  observer.alert(_("Le fichier: \"%s\"\n\nne peux être ouvert en écriture...%s"), sortie,
           exhausted ? exhausted : "");
}

// A rebuilt name longer than its folder takes would fail only once the
// questions are answered: refused before them.
bool rebuilt_name_fits(Observer &observer, const char *base, const char *chemin)
{
  const long name_max = hooks.folder_name_max(chemin);
  if (strlen(base) <= (size_t)name_max) return true;
  observer.alert(_("Le nom du fichier rassemblé \"%s\" est trop long: le dossier \"%s\" n'accepte que des "
             "noms de %li octets au plus..."),
           base, chemin, name_max);
  return false;
}

// What a worker found for one piece of a checked set.
struct PieceCheck {
  std::string expected;
  int error = 0;     // of the read
  bool bad = false;  // its hash is not the listed one
};

// The pieces 1 to count, each a regular file (a link to one is one) that
// can be opened for reading: their status, or a warning naming the first
// that is not. One the user may not read is named now, before any
// question, rather than at its copy. in_folder is the piece's name in its
// folder, the end of the piece's path.
bool measure_pieces(Observer &observer, const Folder &folder, char *piece, const char *in_folder, const PieceSlot &slot,
                    int count, std::vector<struct stat> *pieces,
                    const std::map<int, int64_t> &rebuilt = {})
{
  pieces->assign((size_t)count, {});
  for (int k = 1; k <= count; k++) {
    slot.name(k);
    struct stat &st = (*pieces)[(size_t)k - 1];
    // A piece to rebuild has the size the recovery files give it.
    const auto again = rebuilt.find(k);
    if (again != rebuilt.end()) {
      st.st_mode = S_IFREG;
      st.st_size = (off_t)again->second;
      continue;
    }
    if (!Descriptor(open_user_file_at(folder.fd.get(), in_folder, &st))) {
      piece_unreadable(observer, piece, errno);
      return false;
    }
  }
  return true;
}

// A checksum file lists exactly the pieces found, or the set is not whole:
// a warning naming the first piece missing or not listed.
bool same_pieces_as_listed(Observer &observer, char *piece, const PieceSlot &slot, int count, const std::string &sums,
                           const std::map<int, std::string> &listed)
{
  for (int k = 1; k <= count; k++) {
    if (listed.count(k)) continue;
    slot.name(k);
    // A set remade by another program beside an older list: say the way out.
    observer.alert(_("La division \"%s\" n'est pas dans la liste de \"%s\".\n\nElle ne fait pas partie "
               "de cet ensemble: le programme ne peux rassembler ces divisions...\n\nSi ces "
               "divisions ont été refaites par un autre programme, supprimez \"%s\": le programme "
               "les rassemblera alors sans vérification."),
             piece, sums.c_str(), sums.c_str());
    return false;
  }
  for (const auto &entry : listed) {
    if (entry.first <= count) continue;
    slot.name(entry.first);
    observer.alert(_("La division \"%s\" manque, alors que \"%s\" la compte dans l'ensemble.\n\nIl faut "
               "toutes les divisions pour rassembler le fichier..."),
             piece, sums.c_str());
    return false;
  }
  return true;
}

// What the checksum file the join goes by gives it.
struct JoinSums {
  std::string path;
  Digest digest = DIGEST_SHA256;
  ChecksumFile kind = CHECKSUMS_ABSENT;
  ChecksumList list;
  int64_t whole_size = -1;  // the rebuilt file's size, when the file gives it (.crc)
  // Ours: NAME.sha256 of a set of ours, the one the program has always read.
  bool own = false;
  // Each piece is checked while it is copied.
  bool pieces() const { return kind == CHECKSUMS_OURS || kind == CHECKSUMS_PIECES; }
  // The rebuilt file is checked once written.
  bool whole() const
  {
    return (kind == CHECKSUMS_PIECES || kind == CHECKSUMS_WHOLE) && !list.whole.empty();
  }
};

// The checksum file can be used for this set: it can be read through, and
// lists exactly the pieces found when it lists pieces. Else a warning,
// before anything is asked.
bool sums_usable(Observer &observer, char *piece, const PieceSlot &slot, int count, const JoinSums &sums)
{
  if (sums.kind == CHECKSUMS_DAMAGED) {
    // Its other lines might have named the pieces: none is checked with it.
    observer.alert(_("Le fichier de sommes de contrôle \"%s\" est endommagé: sa ligne %i ne peut être "
               "lue.\n\nLe programme ne peux vérifier les divisions avec lui. Supprimez-le pour les "
               "rassembler sans vérification..."),
             sums.path.c_str(), sums.list.unreadable);
    return false;
  }
  if (sums.kind == CHECKSUMS_UNREADABLE) {
    const char *why = exhausted_line(sums.list.error);
    observer.alert(_("Le fichier de sommes de contrôle \"%s\" ne peux être lu.%s\n\nLe programme ne peux "
               "vérifier les divisions avec lui. Supprimez-le pour les rassembler sans "
               "vérification..."),
             sums.path.c_str(), why ? why : "");
    return false;
  }
  return !sums.pieces() || same_pieces_as_listed(observer, piece, slot, count, sums.path, sums.list.pieces);
}

// The success message, saying what was checked with what.
void report_joined(Observer &observer, int count, const JoinSums &sums, PieceNaming naming)
{
  if (sums.pieces() && sums.own)
    observer.message(ngettext("L'opération de rassemblement finie avec succès!\n\nLes %i divisions ont été "
                              "vérifiées avec leurs sommes de contrôle SHA-256.",
                              "L'opération de rassemblement finie avec succès!\n\nLes %i divisions ont été "
                              "vérifiées avec leurs sommes de contrôle SHA-256.", count),
               count);
  else if (sums.pieces())
    observer.message(ngettext("L'opération de rassemblement finie avec succès!\n\nLes %i divisions ont "
                              "été vérifiées avec leurs sommes de contrôle %s (\"%s\").",
                              "L'opération de rassemblement finie avec succès!\n\nLes %i divisions ont "
                              "été vérifiées avec leurs sommes de contrôle %s (\"%s\").", count),
                     count, digest_name(sums.digest), sums.path.c_str());
  else if (sums.whole())
    observer.message(_("L'opération de rassemblement finie avec succès!\n\nLe fichier rassemblé a été "
                 "vérifié avec sa somme de contrôle %s (\"%s\")."),
               digest_name(sums.digest), sums.path.c_str());
  else if (sums.kind == CHECKSUMS_FOREIGN)
    observer.message(_("L'opération de rassemblement finie avec succès!\n\n\"%s\" ne donne la somme de "
                 "contrôle ni des divisions ni du fichier rassemblé: rien n'a été vérifié."),
               sums.path.c_str());
  else if (naming == PIECES_NUMBERED)
    observer.message(_("L'opération de rassemblement finie avec succès!\n\nAucun fichier de "
                       "sommes de contrôle n'accompagne ces divisions: rien n'a été vérifié."));
  else
    observer.message(_("L'opération de rassemblement finie avec succès!"));
}

// What sits at the rebuilt name (base, in the destination folder) may be
// replaced: nothing, a regular file or a link (the link itself is
// replaced, never written through). Never a folder or a device, and never
// one of the pieces, which the join reads.
bool output_replaceable(Observer &observer, const Folder &destination, const char *base, const char *sortie,
                        char *piece, const PieceSlot &slot, const std::vector<struct stat> &pieces)
{
  struct stat here, target;
  if (fstatat(destination.fd.get(), base, &here, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(here.st_mode) && !S_ISLNK(here.st_mode)) {
    output_unwritable(observer, sortie, 0);
    return false;
  }
  const bool has_target = fstatat(destination.fd.get(), base, &target, 0) == 0;
  for (size_t k = 1; k <= pieces.size(); k++) {
    if (same_file(here, pieces[k - 1]) || (has_target && same_file(target, pieces[k - 1]))) {
      slot.name((int)k);
      observer.alert(_("Le fichier rassemblé:\n\"%s\"\nest la division \"%s\" elle-même.\n\nLe programme "
                 "ne peux rassembler des divisions dans l'une d'elles..."),
               sortie, piece);
      return false;
    }
  }
  return true;
}

// Hands a piece to the workers, to check its hash while it is copied.
void check_piece(RunFiles &run, FILE *in, Digest digest, PieceCheck *check,
                 std::atomic<bool> *any_bad)
{
  const SharedDescriptor fd = duplicate(in);
  if (!fd) {
    check->error = errno;
    return;
  }
  run.workers.run([fd, digest, check, any_bad, &run] {
    std::string hash;
    check->error = digest_of_file(fd->get(), digest, &hash, &run.workers.stopping_flag());
    if (check->error == 0 && hash != check->expected) check->bad = true;
    if (check->error || check->bad) *any_bad = true;
  });
}

// The first piece the workers found wrong, with its warning; true when
// there is none.
bool pieces_verified(Observer &observer, char *piece, const PieceSlot &slot, const JoinSums &sums,
                     const std::vector<PieceCheck> &checks)
{
  for (size_t k = 1; k < checks.size(); k++) {
    if (!checks[k].error && !checks[k].bad) continue;
    slot.name((int)k);
    if (checks[k].error) {
      read_failed(observer, piece, checks[k].error);
    } else {
      observer.alert(_("La division \"%s\" est endommagée: sa somme de contrôle %s n'est pas celle "
                 "de \"%s\".\n\nLe fichier n'a pas été rassemblé, les divisions restent telles "
                 "quelles."),
               piece, digest_name(sums.digest), sums.path.c_str());
    }
    return false;
  }
  return true;
}

// The rebuilt file as the checksum file gives it, or a warning: it is then
// not kept.
bool rebuilt_verified(Observer &observer, const char *sortie, const JoinSums &sums, const PieceCheck &check)
{
  if (check.error) {
    read_failed(observer, sortie, check.error);
    return false;
  }
  if (check.bad) {
    observer.alert(_("Le fichier rassemblé \"%s\" n'a pas la somme de contrôle %s que donne "
               "\"%s\".\n\nIl n'a pas été gardé, les divisions restent telles quelles."),
             sortie, digest_name(sums.digest), sums.path.c_str());
    return false;
  }
  return true;
}

// The set as found beside its first piece, and the file it rebuilds.
struct JoinSet {
  const char *fichier = nullptr;  // the first piece's path, for the messages
  const char *chemin = nullptr;   // the rebuilt file's folder
  HeapText piece;       // a piece's path, whose extension slot takes each number
  PieceSlot slot;
  const char *in_folder = nullptr;  // the piece's name in its folder
  Folder pieces_folder;
  int count = 0;
  std::string rebuilt_name;  // in its folder
  HeapText sortie;           // the rebuilt file's path
  Folder destination;
  JoinSums sums;
  std::vector<struct stat> pieces;  // piece k at k - 1
  std::vector<int64_t> sizes;
  int64_t total = 0;
  // What the run does with the recovery files beside the first piece.
  enum Use { JOINING, CHECKING, REPAIRING } use = JOINING;
  // The recovery files describe this set (NAME.par2 lists its pieces).
  bool has_recovery = false;
  recovery::SetState recovery;
  std::vector<size_t> recovery_file;  // piece k's place among its files, at k - 1
  // The pieces to rebuild from them, by number, with their sizes; and the
  // run's temporary file that holds each once rebuilt.
  std::map<int, int64_t> rebuilt;
  std::map<int, int> rebuilt_fd;
  int64_t rebuilt_total = 0;
};

// What the workers find while the pieces are copied, and the run.
struct JoinFindings {
  explicit JoinFindings(size_t pieces) : checks(pieces) {}
  std::vector<PieceCheck> checks;  // by piece number from 1
  PieceCheck whole;                // the rebuilt file against its own sum
  std::atomic<bool> any_bad{false};
  bool flushed = false;
  int flush_error = 0;
};
using Checked = CheckedRun<JoinFindings>;

// The pieces the recovery files find missing or damaged, named one a line
// (the first ten, then how many more).
std::string damaged_list(const JoinSet &set, const std::vector<size_t> &damaged)
{
  std::string list;
  const std::string folder(set.piece.get(), (size_t)(set.in_folder - set.piece.get()));
  for (size_t i = 0; i < damaged.size(); i++) {
    if (i == 10) {
      list += formatted(_("... et %i autres\n"), (int)(damaged.size() - 10));
      break;
    }
    const recovery::SetFile &f = set.recovery.files[damaged[i]];
    const std::string path = folder + f.name;
    list += formatted(f.present ? _("\"%s\" (endommagée)\n") : _("\"%s\" (manquante)\n"),
                      path.c_str());
  }
  return list;
}

// How many of those pieces the recovery slices could rebuild, the ones
// that lost the fewest slices first.
int rebuildable(const recovery::SetState &state, const std::vector<size_t> &pieces)
{
  std::vector<uint32_t> lost;
  for (size_t i : pieces) {
    const recovery::SetFile &f = state.files[i];
    lost.push_back(f.slices - (uint32_t)std::count(f.slice_ok.begin(), f.slice_ok.end(), 1));
  }
  std::sort(lost.begin(), lost.end());
  uint32_t left = state.slices_available();
  int n = 0;
  for (uint32_t l : lost) {
    if (l > left) break;
    left -= l;
    n++;
  }
  return n;
}

// The index's files in the pieces' order: each must be one of the pieces
// 1 to its count, each piece once (the index lists them in an order of its
// own). False when it does not list this set's pieces.
bool pieces_in_order(const recovery::SetState &state, const std::string &name,
                     std::vector<size_t> *in_order)
{
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < state.files.size(); i++) place[state.files[i].name] = i;
  char ext[PIECE_EXT_LEN + 1];
  for (size_t k = 1; k <= state.files.size(); k++) {
    piece_name(ext, (int)k);
    const auto at = place.find(name + ext);
    if (at == place.end()) return false;
    in_order->push_back(at->second);
  }
  return true;
}

// The recovery files that describe the set beside the first piece, read
// into it: false when there are none, or they describe another set.
bool recovery_read(JoinSet &set)
{
  *set.slot.at = '\0';
  const std::string name = set.in_folder;
  const int folder = set.pieces_folder.fd.get();
  if (!name_taken_at(folder, (name + ".par2").c_str())) return false;
  recovery::SetState state;
  if (!recovery::check_set(folder, name, state).ok() || state.files.empty() ||
      state.files.size() > MAX_PIECES)
    return false;
  std::vector<size_t> in_order;
  if (!pieces_in_order(state, name, &in_order)) return false;
  set.has_recovery = true;
  set.recovery = std::move(state);
  set.recovery_file = in_order;
  return true;
}

// The pieces missing or damaged, as their places among the recovery files,
// in the pieces' order.
std::vector<size_t> damaged_pieces(const JoinSet &set)
{
  std::vector<size_t> damaged;
  for (size_t place : set.recovery_file)
    if (!set.recovery.files[place].intact) damaged.push_back(place);
  return damaged;
}

// What is said of the damaged pieces: too many to rebuild, what the check
// found, or the question whether to rebuild them.
Outcome damage_told(const JoinSet &set, const std::vector<size_t> &damaged, Observer &observer)
{
  const std::string list = damaged_list(set, damaged);
  if (set.recovery.slices_available() < set.recovery.slices_needed) {
    observer.alert(_("Des divisions manquent ou sont endommagées:\n\n%s\nDivisions à refaire: %i. "
                     "Les fichiers de réparation ne permettent d'en refaire que %i.\n\nIl faut "
                     "toutes les divisions pour rassembler le fichier..."),
                   list.c_str(), (int)damaged.size(), rebuildable(set.recovery, damaged));
    return Outcome::failed;
  }
  if (set.use == JoinSet::CHECKING) {
    observer.alert(_("Des divisions manquent ou sont endommagées:\n\n%s\nLes fichiers de réparation "
                     "permettent de les refaire (morcelix --repair)."),
                   list.c_str());
    return Outcome::failed;
  }
  if (!observer.ask(set.use == JoinSet::JOINING
                        ? _("Des divisions manquent ou sont endommagées:\n\n%s\nLes fichiers de "
                            "réparation permettent de les refaire. Réparer et rassembler?")
                        : _("Des divisions manquent ou sont endommagées:\n\n%s\nLes fichiers de "
                            "réparation permettent de les refaire. Réparer ces divisions?"),
                    list.c_str()))
    return Outcome::declined;
  return Outcome::done;
}

// The set's count from the recovery files, and the pieces to rebuild with
// their sizes.
void plan_rebuilding(JoinSet &set)
{
  set.count = (int)set.recovery.files.size();
  for (size_t k = 1; k <= set.recovery_file.size(); k++) {
    const recovery::SetFile &f = set.recovery.files[set.recovery_file[k - 1]];
    if (f.intact) continue;
    set.rebuilt[(int)k] = (int64_t)f.size;
    set.rebuilt_total += (int64_t)f.size;
  }
}

// The index beside the first piece, NAME.par2, read with its volumes and
// every piece checked against it; the index must list this set's pieces,
// NAME.m001 on, or it is not theirs and left out. When some are missing
// or damaged: the check says so, and the join and the repair ask to
// rebuild them when there are slices enough. Done with nothing to rebuild
// when there is no such index.
Outcome look_at_recovery(JoinSet &set, Observer &observer)
{
  if (set.slot.naming != PIECES_M_NUMBERED || !recovery_read(set)) return Outcome::done;
  const std::vector<size_t> damaged = damaged_pieces(set);
  if (damaged.empty()) return Outcome::done;
  const Outcome told = damage_told(set, damaged, observer);
  if (told != Outcome::done) return told;
  plan_rebuilding(set);
  return Outcome::done;
}

// NAME.par2 beside a first piece NAME.m001.
bool recovery_beside(const char *first_piece)
{
  PieceNaming naming;
  if (!first_piece_naming(first_piece, &naming) || naming != PIECES_M_NUMBERED) return false;
  const std::string path(first_piece);
  struct stat st;
  return stat((path.substr(0, path.size() - PIECE_EXT_LEN) + ".par2").c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

// The first piece, named as a first piece, and its folder opened and held
// for reading; false after the warning that says why not.
bool first_piece_held(JoinSet &set, Observer &observer)
{
  // A first piece that is gone may come back from the recovery files.
  if (!exists(set.fichier) && !recovery_beside(set.fichier)) {
    observer.alert(_("Le fichier: \n\"%s\"\nn'existe pas..."), set.fichier);
    return false;
  }
  // Our own sets' first piece, NAME.m001, or other tools', NAME.001.
  if (!first_piece_naming(set.fichier, &set.slot.naming)) {
    observer.alert(_("L'extention du fichier:\n\"%s\"\ndoit être m001 (première division)..."),
                   set.fichier);
    return false;
  }
  // The piece path: the first piece's path, its extension rewritten for
  // each piece number.
  set.piece.reset(strdup(set.fichier));
  if (!set.piece) {
    observer.alert(_("Pas assez de mémoire..."));
    return false;
  }
  set.slot.at = set.piece.get() + strlen(set.piece.get()) - piece_ext_len(set.slot.naming);
  set.in_folder = name_of(set.piece.get());
  set.pieces_folder = open_folder(folder_of(set.piece.get()).c_str());
  if (!set.pieces_folder.fd) {
    piece_unreadable(observer, set.fichier, errno);
    return false;
  }
  return lock_set(observer, set.pieces_folder, false, set.fichier);
}

// The pieces' count: the names taken from the first on. Anything at a
// piece name counts, whatever its kind or rights: the pieces that are no
// file to read are refused later, by name.
void count_pieces(JoinSet &set)
{
  const int folder = set.pieces_folder.fd.get();
  for (int k = 1; k <= MAX_PIECES; k++) {
    set.slot.name(k);
    if (!name_taken_at(folder, set.in_folder)) break;
    set.count = k;
  }
}

// Two pieces at least, and none past a missing one; false after the
// warning that says what is wrong.
bool pieces_make_a_set(JoinSet &set, Observer &observer)
{
  if (set.count <= 0) {
    observer.alert(_("Le programme ne peux rassembler moins d'une division..."));
    return false;
  }
  if (set.count == 1) {
    observer.alert(_("Le programme n'a trouvé que le fichier %s001.\nIl faut au moins deux "
                     "divisions pour faire un rassemblement..."),
                   set.slot.prefix());
    return false;
  }
  const int folder = set.pieces_folder.fd.get();
  for (int k = set.count + 2; k <= MAX_PIECES; k++) {
    set.slot.name(k);
    if (name_taken_at(folder, set.in_folder)) {
      observer.alert(_("Le programme a trouvé un vide entre le fichier ayant l'extention %s%03i et "
                       "%s%03i...\nIl y a probablement des fichiers qui manquent!"),
                     set.slot.prefix(), set.count, set.slot.prefix(), k);
      return false;
    }
  }
  return true;
}

// The pieces from the first on, held through their folder, which no split
// may write meanwhile (other joins may read it too): their count, or a
// warning when they make no set.
Outcome find_set(JoinSet &set, Observer &observer)
{
  if (!first_piece_held(set, observer)) return Outcome::failed;
  // With recovery files, their index gives the set's pieces, the last one
  // included: a piece missing or damaged is told, and rebuilt when it can be.
  const Outcome recovered = look_at_recovery(set, observer);
  if (recovered != Outcome::done || !set.rebuilt.empty()) return recovered;
  count_pieces(set);
  return pieces_make_a_set(set, observer) ? Outcome::done : Outcome::failed;
}

// Of the checksum files beside the first piece (NAME.sha256 first), the
// one the join goes by: the first that names the pieces or the rebuilt
// file, or that cannot be read through (it might name them); else the first
// of something else, to say that nothing was verified; else none.
JoinSums choose_sums(const JoinSet &set)
{
  const std::string folder(set.piece.get(), (size_t)(set.in_folder - set.piece.get()));
  JoinSums chosen;
  for (const SumFile &file : find_sum_files(folder, set.rebuilt_name, set.slot.naming)) {
    if (file.kind == CHECKSUMS_FOREIGN && chosen.kind != CHECKSUMS_ABSENT) continue;
    chosen.path = file.path;
    chosen.digest = file.digest;
    chosen.kind = file.kind;
    chosen.list = file.list;
    chosen.whole_size = file.whole_size;
    chosen.own = set.slot.naming == PIECES_M_NUMBERED && file.path == folder + set.rebuilt_name +
                                                                     ".sha256";
    if (file.kind != CHECKSUMS_FOREIGN) break;
  }
  return chosen;
}

// The rebuilt file: the first piece's name without its extension, in the
// destination folder, held for the whole run; the checksum file beside the
// pieces read.
Outcome name_the_rebuilt_file(JoinSet &set, Observer &observer)
{
  *set.slot.at = '\0';
  // A text of its own: the slot takes each piece's number again below.
  set.rebuilt_name = set.in_folder;
  const char *base = set.rebuilt_name.c_str();
  if (hooks.checksums) set.sums = choose_sums(set);
  set.sortie = path_in_folder(set.chemin, base);
  if (!set.sortie) {
    observer.alert(_("Pas assez de mémoire..."));
    return Outcome::failed;
  }
  if (!rebuilt_name_fits(observer, base, set.chemin)) return Outcome::failed;
  set.destination = open_folder(set.chemin);
  if (!set.destination.fd) {
    output_unwritable(observer, set.sortie.get(), errno);
    return Outcome::failed;
  }
  return Outcome::done;
}

// The pieces' sizes and their total, which a file that gives the rebuilt
// file's size (.crc) must find: a set that lost or gained bytes is refused
// before anything is written.
bool add_up_the_pieces(JoinSet &set, Observer &observer)
{
  for (const struct stat &st : set.pieces) {
    set.sizes.push_back((int64_t)st.st_size);
    set.total += (int64_t)st.st_size;
  }
  if (set.sums.whole_size < 0 || set.sums.whole_size == set.total) return true;
  observer.alert(_("Les divisions font %lli octets en tout, alors que \"%s\" donne au fichier "
                   "rassemblé %lli octets.\n\nLe fichier rassemblé serait incomplet ou corrompu: "
                   "le programme ne peux rassembler ces divisions..."),
                 (long long)set.total, set.sums.path.c_str(), (long long)set.sums.whole_size);
  return false;
}

// Every check before anything is written: the pieces readable, listed as
// the checksum file lists them, fitting together, the rebuilt name free to
// take; then the questions.
Outcome check_the_set(JoinSet &set, Observer &observer)
{
  const char *base = set.rebuilt_name.c_str();
  const char *sortie = set.sortie.get();
  char *piece = set.piece.get();
  if (!measure_pieces(observer, set.pieces_folder, piece, set.in_folder, set.slot, set.count,
                      &set.pieces, set.rebuilt) ||
      !sums_usable(observer, piece, set.slot, set.count, set.sums) ||
      !output_replaceable(observer, set.destination, base, sortie, piece, set.slot, set.pieces))
    return Outcome::failed;

  if (!add_up_the_pieces(set, observer)) return Outcome::failed;
  set.slot.name(1);
  if (!confirm_piece_sizes(observer, piece, set.sizes, set.slot.naming)) return Outcome::declined;

  const bool replaces = name_taken_at(set.destination.fd.get(), base);
  if (!observer.ask(replaces ? ngettext("Vous êtes sur le point de rassembler %i fichiers dans:"
                                        "\n\n\"%s\"\n\nCe fichier EXISTE et sera remplacé par le "
                                        "contenu des divisions.\nSouhaitez vous continuer?",
                                        "Vous êtes sur le point de rassembler %i fichiers dans:"
                                        "\n\n\"%s\"\n\nCe fichier EXISTE et sera remplacé par le "
                                        "contenu des divisions.\nSouhaitez vous continuer?",
                                        set.count)
                             : ngettext("Vous êtes sur le point de rassembler %i fichiers dans:"
                                        "\n\n\"%s\"\n\nCe fichier sera remplacé par le contenu "
                                        "des divisions.\nSouhaitez vous continuer?",
                                        "Vous êtes sur le point de rassembler %i fichiers dans:"
                                        "\n\n\"%s\"\n\nCe fichier sera remplacé par le contenu "
                                        "des divisions.\nSouhaitez vous continuer?",
                                        set.count),
                    set.count, sortie))
    return Outcome::declined;

  // Ask now rather than fail part way. The file it replaces stays until the
  // rebuilt one is whole: both need their room at once.
  // The rebuilt pieces wait in the destination folder until the join ends.
  if (!confirm_free_space(observer, set.chemin, set.total + set.rebuilt_total) ||
      !confirm_fat_join(observer, set.chemin, set.total))
    return Outcome::declined;
  return Outcome::done;
}

// A rebuilt piece read from its start, through a descriptor of its own.
FILE *rebuilt_stream(int fd)
{
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  Descriptor again(open(self, O_RDONLY | O_CLOEXEC));
  if (!again) return nullptr;
  FILE *f = fdopen(again.get(), "rb");
  if (f) again.release();  // the stream owns it now
  return f;
}

// The engine's progress on the piece line, and the user's stop reaching
// it through its flag: reported from this thread only.
recovery::Progress shown_progress(Observer &observer, std::atomic<bool> *stop)
{
  recovery::Progress progress;
  progress.stop = stop;
  progress.report = [&observer, stop](double done) {
    observer.progress(-1, (int)(done * 100), nullptr);
    observer.waiting();
    if (observer.stop_requested()) *stop = true;
  };
  return progress;
}

// What the recovery engine could not do, in the program's words.
void repair_failed(Observer &observer, const JoinSet &set, const recovery::Result &r)
{
  const std::string folder(set.piece.get(), (size_t)(set.in_folder - set.piece.get()));
  const std::string path = folder + r.file;
  switch (r.outcome) {
  case recovery::Outcome::no_memory: observer.alert(_("Pas assez de mémoire...")); break;
  case recovery::Outcome::cannot_read:
  case recovery::Outcome::changed: read_failed(observer, path.c_str(), r.error); break;
  case recovery::Outcome::not_rebuilt:
    observer.alert(_("La division \"%s\" refaite n'a pas la somme de contrôle que donnent les "
                     "fichiers de réparation.\n\nRien n'a été écrit, les divisions restent telles "
                     "quelles."),
                   path.c_str());
    break;
  case recovery::Outcome::too_few:
    observer.alert(_("Les fichiers de réparation de \"%s\" n'ont plus assez de données pour refaire "
                     "les divisions.\n\nRien n'a été écrit, les divisions restent telles quelles."),
                   set.fichier);
    break;
  default: write_failed(observer, path.c_str(), r.error); break;
  }
}

// The pieces to rebuild, each into a file of the run (unnamed or hidden in
// the run's folder), from the intact pieces and the recovery slices; the
// pieces themselves are left as they are. The engine checks each against
// the index's sum.
Outcome rebuild_pieces(JoinSet &set, RunFiles &run, Observer &observer, bool join)
{
  std::vector<recovery::Target> targets;
  std::vector<Stream> files;
  files.reserve(set.rebuilt.size());
  for (const auto &entry : set.rebuilt) {
    set.slot.name(entry.first);
    files.emplace_back(run.create_unplaced(set.in_folder));
    if (!files.back()) {
      output_unwritable(observer, set.piece.get(), errno);
      return Outcome::failed;
    }
    set.rebuilt_fd[entry.first] = run.unplaced_fd(set.in_folder);
    targets.push_back({set.recovery_file[(size_t)entry.first - 1], set.rebuilt_fd[entry.first]});
  }
  observer.progress(0, 0, _("Réparation des divisions..."));
  std::atomic<bool> stop{false};
  const recovery::Result r = recovery::repair(set.pieces_folder.fd.get(), set.recovery, targets,
                                              shown_progress(observer, &stop));
  if (r.outcome == recovery::Outcome::stopped && operation_stopped(observer, run, join))
    return Outcome::stopped;
  if (!r.ok()) {
    repair_failed(observer, set, r);
    return Outcome::failed;
  }
  return operation_stopped(observer, run, join) ? Outcome::stopped : Outcome::done;
}

// The piece's bytes in the rebuilt file, length bytes to end, start for the
// disk now, while the next pieces are copied, rather than all at its one
// flush at the end: that flush then has little left to write. Only the
// piece's range: the whole file's, at every piece, is looked through again
// each time. Only a start: nothing is waited for, and a failure shows at the
// flush. A run whose flush is not the disk's (a test's, the benchmark's runs
// without flushes) starts nothing either.
void start_writing(const BlockCopy &copy, int64_t end, int64_t length)
{
  if (hooks.sync_descriptor == fsync && length > 0)
    sync_file_range(fileno(copy.out), end - length, length, SYNC_FILE_RANGE_WRITE);
}

// Copies piece j into the rebuilt file, to its end, which must be where it
// was measured: one that changed since would rebuild a file of no version
// of the set. Its hash is checked beside, on the workers.
Outcome copy_one_piece(JoinSet &set, int j, BlockCopy &copy, int64_t *all_copied,
                       Checked &checked, Observer &observer)
{
  set.slot.name(j);
  char label[128];
  snprintf(label, sizeof label,
           /* TRANSLATORS: the piece being added to the rebuilt file, the
              first ("1ère") or another ("2ème", "3ème"...). */
           j == 1 ? _("Ajout de la %ière division...") : _("Ajout de la %ième division..."), j);
  observer.progress(-1, -1, label);

  struct stat st;
  Stream in(set.rebuilt.count(j) ? rebuilt_stream(set.rebuilt_fd[j])
                                 : open_user_stream_at(set.pieces_folder.fd.get(), set.in_folder, &st));
  if (!in) {
    piece_unreadable(observer, set.piece.get(), errno);
    return Outcome::failed;
  }
  JoinFindings &found = checked.found;
  if (set.sums.pieces()) {
    found.checks[(size_t)j].expected = set.sums.list.pieces[j];
    check_piece(checked.run, in.get(), set.sums.digest, &found.checks[(size_t)j], &found.any_bad);
  }
  const int64_t size = set.sizes[(size_t)j - 1];
  copy_from(copy, in.get(), size);
  for (int64_t copied = 0;;) {
    const int64_t left = size - copied;
    // Past the measured end, one byte shows whether the piece grew.
    const size_t want = left <= 0 ? 1 : (size_t)left;
    size_t got = 0;
    const CopyResult result = copy_block(copy, want, &got);
    if (result == COPY_SOURCE_ENDED) {
      if (copied == size) break;
      read_failed(observer, set.piece.get(), 0);
      return Outcome::failed;
    }
    if (result == COPY_WRITE_FAILED) {
      write_failed(observer, set.sortie.get(), copy.error);
      return Outcome::failed;
    }
    if (result == COPY_READ_FAILED || copied + (int64_t)got > size) {
      read_failed(observer, set.piece.get(), result == COPY_READ_FAILED ? copy.error : 0);
      return Outcome::failed;
    }
    copied += (int64_t)got;
    *all_copied += (int64_t)got;
    observer.copied(*all_copied);
    const int p = percent(copied, size);
    observer.progress(overall_percent(j - 1, p, set.count), p, nullptr);
    if (operation_stopped(observer, checked.run, true)) return Outcome::stopped;
  }
  start_writing(copy, *all_copied, size);
  // A damaged piece ends the join at once rather than after the copy.
  if (found.any_bad) return Outcome::done;
  return wait_for_workers(observer, checked.run, true, MAX_WAITING_PIECES) ? Outcome::done
                                                                          : Outcome::stopped;
}

// The last bytes on the disk, the rights of the file it replaces, every
// check passed, and only then the rebuilt name.
Outcome seal_rebuilt_file(JoinSet &set, Stream &out, Checked &checked, Observer &observer)
{
  const char *sortie = set.sortie.get();
  JoinFindings &found = checked.found;
  RunFiles &run = checked.run;
  if (fflush(out.get()) != 0) {
    write_failed(observer, sortie, errno);
    return Outcome::failed;
  }
  const int out_fd = fileno(out.get());
  // A private file stays private: the rebuilt file takes the rights of the
  // one it replaces, once its bytes are written (a write would take away a
  // set-user bit).
  keep_attributes(set.destination.fd.get(), set.rebuilt_name.c_str(), out_fd);
  if (!found.any_bad)
    run.workers.run([out_fd, &found] {
      found.flushed = sync_file(out_fd);
      if (!found.flushed) found.flush_error = errno;
    });
  if (!found.any_bad && set.sums.whole()) {
    found.whole.expected = set.sums.list.whole;
    check_piece(run, out.get(), set.sums.digest, &found.whole, &found.any_bad);
  }
  if (!finish_workers(observer, run, true)) return Outcome::stopped;
  if (!pieces_verified(observer, set.piece.get(), set.slot, set.sums, found.checks) ||
      (set.sums.whole() && !rebuilt_verified(observer, sortie, set.sums, found.whole)))
    return Outcome::failed;
  // The last moment a stop still leaves the old file: the rename is the end.
  if (stopped_before_naming(observer, run, true)) return Outcome::stopped;
  if (!found.flushed || !run.place(set.rebuilt_name, true) || !run.sync_folder()) {
    write_failed(observer, sortie, found.flushed ? errno : found.flush_error);
    return Outcome::failed;
  }
  run.commit();
  close_stream(out);
  return Outcome::done;
}

// Once the file is rebuilt: the pieces, and their checksum file when it is
// theirs alone, removed if the user wishes. Removing them writes the set:
// no other join may be reading it.
void offer_to_remove(JoinSet &set, Observer &observer)
{
  const bool with_sums = set.sums.kind == CHECKSUMS_OURS;
  const char *prefix = set.slot.prefix();
  const bool remove =
      with_sums && set.has_recovery
          ? observer.offer_removal(_("voulez vous supprimer les fichiers des divisions de %s001 "
                                     "à %s%03i,\nleur fichier de sommes de contrôle et leurs "
                                     "fichiers de réparation?"),
                                   prefix, prefix, set.count)
      : set.has_recovery
          ? observer.offer_removal(_("voulez vous supprimer les fichiers des divisions de %s001 "
                                     "à %s%03i\net leurs fichiers de réparation?"),
                                   prefix, prefix, set.count)
      : with_sums ? observer.offer_removal(_("voulez vous supprimer les fichiers des divisions de %s001 "
                                           "à %s%03i\net leur fichier de sommes de contrôle?"),
                                         prefix, prefix, set.count)
                : observer.offer_removal(_("voulez vous supprimer les fichiers des divisions de %s001 "
                                           "à %s%03i?"),
                                         prefix, prefix, set.count);
  set.slot.name(1);
  if (!remove || !lock_set(observer, set.pieces_folder, true, set.piece.get())) return;
  const int folder = set.pieces_folder.fd.get();
  bool all = true;
  // A piece that was missing and rebuilt only into the file has no name to remove.
  for (int k = 1; k <= set.count; k++) {
    set.slot.name(k);
    if (unlinkat(folder, set.in_folder, 0) != 0 && !(errno == ENOENT && set.rebuilt.count(k)))
      all = false;
  }
  if (with_sums && unlinkat(folder, name_of(set.sums.path.c_str()), 0) != 0) all = false;
  if (set.has_recovery) {
    *set.slot.at = '\0';
    for (const std::string &name : recovery::find_recovery_files(folder, set.in_folder))
      if (unlinkat(folder, name.c_str(), 0) != 0) all = false;
  }
  if (all)
    observer.message(_("Les fichiers ont été supprimés avec succès!"));
  else
    observer.message(_("Les fichiers ont été supprimés, bien que\ncertains n'ont pas pu l'être!"));
}

// Every piece's hash against the checksum file, on the workers, as the
// join checks them while it copies; false with a warning naming the first
// piece that differs or cannot be read, stopped when the user stops.
Outcome hash_pieces(JoinSet &set, Observer &observer)
{
  Checked checked(set.pieces_folder.fd.get(), 0, (size_t)set.count + 1);
  JoinFindings &found = checked.found;
  ShownProgress shown{observer};
  observer.begin(set.total, true);
  int64_t handed = 0;
  for (int j = 1; j <= set.count && !found.any_bad; j++) {
    set.slot.name(j);
    char label[128];
    snprintf(label, sizeof label,
             /* TRANSLATORS: the piece being checked, the first ("1ère") or
                another ("2ème", "3ème"...). */
             j == 1 ? _("Vérification de la %ière division...")
                    : _("Vérification de la %ième division..."),
             j);
    observer.progress(percent(j - 1, set.count), -1, label);
    struct stat st;
    Stream in(open_user_stream_at(set.pieces_folder.fd.get(), set.in_folder, &st));
    if (!in) {
      piece_unreadable(observer, set.piece.get(), errno);
      return Outcome::failed;
    }
    found.checks[(size_t)j].expected = set.sums.list.pieces[j];
    check_piece(checked.run, in.get(), set.sums.digest, &found.checks[(size_t)j], &found.any_bad);
    handed += set.sizes[(size_t)j - 1];
    observer.copied(handed);
    while (!checked.run.workers.wait_until(MAX_WAITING_PIECES, 20)) {
      observer.waiting();
      if (observer.stop_requested()) return Outcome::stopped;
    }
  }
  while (!checked.run.workers.wait_until(0, 20)) {
    observer.waiting();
    if (observer.stop_requested()) return Outcome::stopped;
  }
  observer.progress(100, 100, nullptr);
  if (!pieces_verified(observer, set.piece.get(), set.slot, set.sums, found.checks))
    return Outcome::failed;
  return observer.stop_requested() ? Outcome::stopped : Outcome::done;
}

// The checks of a set found: the pieces readable, listed as the checksum
// file lists them, adding up to the rebuilt file's size, and fitting
// together (what the join would ask about is a finding here); false after
// the first warning.
bool set_fits_together(JoinSet &set, Observer &observer)
{
  char *piece = set.piece.get();
  if (!measure_pieces(observer, set.pieces_folder, piece, set.in_folder, set.slot, set.count,
                      &set.pieces) ||
      !sums_usable(observer, piece, set.slot, set.count, set.sums))
    return false;
  if (!add_up_the_pieces(set, observer)) return false;
  set.slot.name(1);
  const std::string misfit = misfit_warning(piece, set.sizes, set.slot.naming);
  if (!misfit.empty()) {
    observer.alert("%s", misfit.c_str());
    return false;
  }
  return true;
}

// The check's result when no checksum file gives the pieces' sums.
void report_unhashed(const JoinSet &set, Observer &observer)
{
  if (set.has_recovery)
    observer.message(ngettext("Les %i divisions ont été vérifiées avec leurs fichiers de réparation.",
                              "Les %i divisions ont été vérifiées avec leurs fichiers de réparation.", set.count),
                     set.count);
  else
    observer.message(ngettext("Les %i divisions ont les noms et les tailles d'un ensemble entier; sans "
                              "fichier de sommes de contrôle, leur contenu n'a pas pu être vérifié.",
                              "Les %i divisions ont les noms et les tailles d'un ensemble entier; sans "
                              "fichier de sommes de contrôle, leur contenu n'a pas pu être vérifié.", set.count),
                     set.count);
}

// The check's result once every piece's hash is the listed one.
void report_hashed(const JoinSet &set, Observer &observer)
{
  if (set.sums.own)
    observer.message(ngettext("Les %i divisions ont été vérifiées avec leurs sommes de contrôle SHA-256.",
                              "Les %i divisions ont été vérifiées avec leurs sommes de contrôle SHA-256.", set.count),
                     set.count);
  else
    observer.message(ngettext("Les %i divisions ont été vérifiées avec leurs sommes de contrôle %s "
                              "(\"%s\").",
                              "Les %i divisions ont été vérifiées avec leurs sommes de contrôle %s "
                              "(\"%s\").", set.count),
                     set.count, digest_name(set.sums.digest), set.sums.path.c_str());
}

// The rights of a rebuilt piece: a rebuilt piece may be read by whoever
// may read the intact ones.
mode_t rebuilt_pieces_mode(JoinSet &set)
{
  for (int k = 1; k <= set.count; k++) {
    struct stat st;
    set.slot.name(k);
    if (!set.rebuilt.count(k) && fstatat(set.pieces_folder.fd.get(), set.in_folder, &st, 0) == 0)
      return copied_mode(st);
  }
  return 0644;
}

// The rebuilt pieces, each on the disk before it takes its name, over the
// damaged one, and the names on the disk too.
Outcome place_rebuilt_pieces(JoinSet &set, RunFiles &run, Observer &observer)
{
  for (const auto &entry : set.rebuilt) {
    set.slot.name(entry.first);
    if (!sync_file(set.rebuilt_fd[entry.first])) {
      write_failed(observer, set.piece.get(), errno);
      return Outcome::failed;
    }
  }
  if (stopped_before_naming(observer, run, true)) return Outcome::stopped;
  for (const auto &entry : set.rebuilt) {
    set.slot.name(entry.first);
    if (!run.place(set.in_folder, true)) {
      write_failed(observer, set.piece.get(), errno);
      return Outcome::failed;
    }
  }
  if (!run.sync_folder()) {
    write_failed(observer, set.piece.get(), errno);
    return Outcome::failed;
  }
  run.commit();
  return Outcome::done;
}

}  // namespace

// What the recovery files of a sound set could rebuild: as many pieces as
// their slices cover, those of the fewest slices first.
void report_recovery(const JoinSet &set, Observer &observer)
{
  if (!set.has_recovery) return;
  std::vector<uint32_t> slices;
  for (const recovery::SetFile &f : set.recovery.files) slices.push_back(f.slices);
  std::sort(slices.begin(), slices.end());
  uint32_t left = set.recovery.slices_available();
  int n = 0;
  for (; n < (int)slices.size() && slices[(size_t)n] <= left; n++) left -= slices[(size_t)n];
  observer.message(ngettext("Les fichiers de réparation de ces divisions permettent d'en refaire %i, "
                            "perdues ou endommagées.",
                            "Les fichiers de réparation de ces divisions permettent d'en refaire %i, "
                            "perdues ou endommagées.", n),
                   n);
}

Outcome check_set(const char *first_piece, Observer &observer)
{
  JoinSet set;
  set.fichier = first_piece;
  set.use = JoinSet::CHECKING;
  const Outcome found = find_set(set, observer);
  if (found != Outcome::done) return found;
  // The checksum file beside the pieces, as the join chooses it.
  *set.slot.at = '\0';
  set.rebuilt_name = set.in_folder;
  if (hooks.checksums) set.sums = choose_sums(set);
  if (!set_fits_together(set, observer)) return Outcome::failed;

  if (!set.sums.pieces()) {
    report_unhashed(set, observer);
    report_recovery(set, observer);
    return Outcome::done;
  }
  const Outcome hashed = hash_pieces(set, observer);
  if (hashed != Outcome::done) return hashed;
  report_hashed(set, observer);
  report_recovery(set, observer);
  return Outcome::done;
}

Outcome repair_set(const char *first_piece, Observer &observer)
{
  JoinSet set;
  set.fichier = first_piece;
  set.use = JoinSet::REPAIRING;
  const Outcome found = find_set(set, observer);
  if (found != Outcome::done) return found;
  if (!set.has_recovery) {
    *set.slot.at = '\0';
    observer.alert(_("Aucun fichier de réparation \"%s.par2\" ne décrit ces divisions: le "
                     "programme ne peux les réparer..."),
                   set.piece.get());
    return Outcome::failed;
  }
  if (set.rebuilt.empty()) {
    observer.message(ngettext("Les %i divisions sont entières: il n'y a rien à réparer.",
                              "Les %i divisions sont entières: il n'y a rien à réparer.", set.count), set.count);
    return Outcome::done;
  }
  // The pieces are written: no other join may be reading them.
  set.slot.name(1);
  if (!lock_set(observer, set.pieces_folder, true, set.piece.get())) return Outcome::failed;
  const char *folder_path = set.pieces_folder.path.c_str();
  if (!confirm_free_space(observer, folder_path, set.rebuilt_total)) return Outcome::declined;

  const mode_t mode = rebuilt_pieces_mode(set);
  remove_leftovers(set.pieces_folder.fd.get());
  RunFiles run(set.pieces_folder.fd.get(), mode);
  ShownProgress shown{observer};
  observer.begin(set.rebuilt_total, true);
  const Outcome rebuilt = rebuild_pieces(set, run, observer, true);
  if (rebuilt != Outcome::done) return rebuilt;
  const Outcome placed = place_rebuilt_pieces(set, run, observer);
  if (placed != Outcome::done) return placed;
  observer.end();
  observer.message(ngettext("Les %i divisions manquantes ou endommagées ont été refaites avec succès!",
                            "Les %i divisions manquantes ou endommagées ont été refaites avec succès!", (int)set.rebuilt.size()),
                   (int)set.rebuilt.size());
  return Outcome::done;
}

Outcome join_set(const char *first_piece, const char *folder, Observer &observer)
{
  JoinSet set;
  set.fichier = first_piece;
  set.chemin = folder;
  for (Outcome (*step)(JoinSet &, Observer &) : {find_set, name_the_rebuilt_file, check_the_set}) {
    const Outcome outcome = step(set, observer);
    if (outcome != Outcome::done) return outcome;
  }

  remove_leftovers(set.destination.fd.get());
  // A file that replaces none may be read by whoever may read the pieces.
  Checked checked(set.destination.fd.get(), copied_mode(set.pieces[0]), (size_t)set.count + 1);
  Stream out(checked.run.create_unplaced(set.rebuilt_name));
  if (!out) {
    // Nothing was created: a file there is the user's, not this run's.
    output_unwritable(observer, set.sortie.get(), errno);
    return Outcome::failed;
  }
  BlockCopy copy;
  copy_to(copy, out.get(), set.total);
  ShownProgress shown{observer};
  observer.begin(set.total, true);
  if (!set.rebuilt.empty()) {
    const Outcome rebuilt = rebuild_pieces(set, checked.run, observer, true);
    if (rebuilt != Outcome::done) return rebuilt;
  }
  int64_t all_copied = 0;
  for (int j = 1; j <= set.count && !checked.found.any_bad; j++) {
    const Outcome copied = copy_one_piece(set, j, copy, &all_copied, checked, observer);
    if (copied != Outcome::done) return copied;
  }
  const Outcome sealed = seal_rebuilt_file(set, out, checked, observer);
  if (sealed != Outcome::done) return sealed;

  report_joined(observer, set.count, set.sums, set.slot.naming);
  observer.end();
  offer_to_remove(set, observer);
  return Outcome::done;
}
