// The join: a piece set back into the one file, byte for byte.
//
// The rebuilt file appears only when it is whole: it is written unnamed
// (or under a hidden name) in the destination folder and renamed over the
// rebuilt name once its last byte is on the disk. Until then the file that
// was there is untouched, whatever happens. When the set has its checksum
// file, every piece is checked against it while it is copied; when the file
// beside the pieces gives the rebuilt file's sum, the rebuilt file is
// checked before it takes its name.
#include "Fl_Nice.h"
#include "engine/attributes.h"
#include "engine/checksum.h"
#include "engine/copy.h"
#include "engine/files.h"
#include "engine/pieces.h"
#include "engine/run_files.h"
#include "interface.h"
#include "operations/actions.h"
#include "operations/safety.h"
#include "operations/stop.h"
#include "ui/progress.h"
#include "ui/windows.h"

#include <FL/filename.H>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// The byte count of the last block copied.
static size_t readed;

namespace {

// error is the failure's errno (0 when there is none): when it says what
// ran out, the message says it instead of guessing.
void write_failed(const char *sortie, int error)
{
  if (const char *exhausted = exhausted_line(error))
    fn_alert("Erreur dans l'écriture dans le fichier:\n\"%s\"%s", sortie, exhausted);
  else
    fn_alert("Erreur dans l'écriture dans le fichier:\n\"%s\"\nDisque plein ou protégé en "
             "écriture?",
             sortie);
}

void piece_unreadable(const char *piece, int error)
{
  const char *exhausted = exhausted_line(error);
  fn_alert("Le fichier \"%s\"\n\nne peux être ouvert en lecture...%s\n\nL'opération ne peux "
           "continuer...\n",
           piece, exhausted ? exhausted : "");
}

void read_failed(const char *piece, int error)
{
  const char *exhausted = exhausted_line(error);
  fn_alert("Erreur dans la lecture du fichier \"%s\"...%s\n\nL'opération ne peut continuer...\n",
           piece, exhausted ? exhausted : "");
}

void output_unwritable(const char *sortie, int error)
{
  const char *exhausted = exhausted_line(error);
  fn_alert("Le fichier: \"%s\"\n\nne peux être ouvert en écriture...%s", sortie,
           exhausted ? exhausted : "");
}

// A rebuilt name longer than its folder takes would fail only once the
// questions are answered: refused before them.
bool rebuilt_name_fits(const char *base, const char *chemin)
{
  const long name_max = folder_name_max(chemin);
  if (strlen(base) <= (size_t)name_max) return true;
  fn_alert("Le nom du fichier rassemblé \"%s\" est trop long: le dossier \"%s\" n'accepte que des "
           "noms de %li octets au plus...",
           base, chemin, name_max);
  return false;
}

// The progress window is hidden on every way out once it was shown.
struct ShownProgress {
  ~ShownProgress() { progress.hide(); }
};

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
bool measure_pieces(const Folder &folder, char *piece, const char *in_folder, char *slot,
                    int count, std::vector<struct stat> *pieces)
{
  pieces->assign((size_t)count, {});
  for (int k = 1; k <= count; k++) {
    piece_name(slot, k);
    struct stat &st = (*pieces)[(size_t)k - 1];
    const int fd = open_user_file_at(folder.fd.get(), in_folder, &st);
    if (fd < 0) {
      piece_unreadable(piece, errno);
      return false;
    }
    close(fd);
  }
  return true;
}

// A checksum file lists exactly the pieces found, or the set is not whole:
// a warning naming the first piece missing or not listed.
bool same_pieces_as_listed(char *piece, char *slot, int count, const std::string &sums,
                           const std::map<int, std::string> &listed)
{
  for (int k = 1; k <= count; k++) {
    if (listed.count(k)) continue;
    piece_name(slot, k);
    // A set remade by another program beside an older list: say the way out.
    fn_alert("La division \"%s\" n'est pas dans la liste de \"%s\".\n\nElle ne fait pas partie "
             "de cet ensemble: le programme ne peux rassembler ces divisions...\n\nSi ces "
             "divisions ont été refaites par un autre programme, supprimez \"%s\": le programme "
             "les rassemblera alors sans vérification.",
             piece, sums.c_str(), sums.c_str());
    return false;
  }
  for (const auto &entry : listed) {
    if (entry.first <= count) continue;
    piece_name(slot, entry.first);
    fn_alert("La division \"%s\" manque, alors que \"%s\" la compte dans l'ensemble.\n\nIl faut "
             "toutes les divisions pour rassembler le fichier...",
             piece, sums.c_str());
    return false;
  }
  return true;
}

// What the file at NAME.sha256 gives the join.
struct JoinSums {
  std::string path;
  ChecksumFile kind = CHECKSUMS_ABSENT;
  ChecksumList list;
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
bool sums_usable(char *piece, char *slot, int count, const JoinSums &sums)
{
  if (sums.kind == CHECKSUMS_DAMAGED) {
    // Its other lines might have named the pieces: none is checked with it.
    fn_alert("Le fichier de sommes de contrôle \"%s\" est endommagé: sa ligne %i ne peut être "
             "lue.\n\nLe programme ne peux vérifier les divisions avec lui. Supprimez-le pour les "
             "rassembler sans vérification...",
             sums.path.c_str(), sums.list.unreadable);
    return false;
  }
  if (sums.kind == CHECKSUMS_UNREADABLE) {
    const char *why = exhausted_line(sums.list.error);
    fn_alert("Le fichier de sommes de contrôle \"%s\" ne peux être lu.%s\n\nLe programme ne peux "
             "vérifier les divisions avec lui. Supprimez-le pour les rassembler sans "
             "vérification...",
             sums.path.c_str(), why ? why : "");
    return false;
  }
  return !sums.pieces() || same_pieces_as_listed(piece, slot, count, sums.path, sums.list.pieces);
}

// The success message, saying what was checked with what.
void report_joined(int count, const JoinSums &sums)
{
  if (sums.pieces())
    fn_message("L'opération de rassemblement finie avec succès!\n\nLes %i divisions ont été "
               "vérifiées avec leurs sommes de contrôle SHA-256.",
               count);
  else if (sums.whole())
    fn_message("L'opération de rassemblement finie avec succès!\n\nLe fichier rassemblé a été "
               "vérifié avec sa somme de contrôle SHA-256 (\"%s\").",
               sums.path.c_str());
  else if (sums.kind == CHECKSUMS_FOREIGN)
    fn_message("L'opération de rassemblement finie avec succès!\n\n\"%s\" ne donne la somme de "
               "contrôle ni des divisions ni du fichier rassemblé: rien n'a été vérifié.",
               sums.path.c_str());
  else
    fn_message("L'opération de rassemblement finie avec succès!");
}

// What sits at the rebuilt name (base, in the destination folder) may be
// replaced: nothing, a regular file or a link (the link itself is
// replaced, never written through). Never a folder or a device, and never
// one of the pieces, which the join reads.
bool output_replaceable(const Folder &destination, const char *base, const char *sortie,
                        char *piece, char *slot, const std::vector<struct stat> &pieces)
{
  struct stat here, target;
  if (fstatat(destination.fd.get(), base, &here, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(here.st_mode) && !S_ISLNK(here.st_mode)) {
    output_unwritable(sortie, 0);
    return false;
  }
  const bool has_target = fstatat(destination.fd.get(), base, &target, 0) == 0;
  for (size_t k = 1; k <= pieces.size(); k++) {
    if (same_file(here, pieces[k - 1]) || (has_target && same_file(target, pieces[k - 1]))) {
      piece_name(slot, (int)k);
      fn_alert("Le fichier rassemblé:\n\"%s\"\nest la division \"%s\" elle-même.\n\nLe programme "
               "ne peux rassembler des divisions dans l'une d'elles...",
               sortie, piece);
      return false;
    }
  }
  return true;
}

// Hands a piece to the workers, to check its hash while it is copied.
void check_piece(RunFiles &run, FILE *in, PieceCheck *check, std::atomic<bool> *any_bad)
{
  const SharedDescriptor fd = duplicate(in);
  if (!fd) {
    check->error = errno;
    return;
  }
  run.workers.run([fd, check, any_bad, &run] {
    std::string hash;
    check->error = sha256_of_file(*fd, &hash, &run.workers.stopping_flag());
    if (check->error == 0 && hash != check->expected) check->bad = true;
    if (check->error || check->bad) *any_bad = true;
  });
}

// The first piece the workers found wrong, with its warning; true when
// there is none.
bool pieces_verified(char *piece, char *slot, const std::string &sums,
                     const std::vector<PieceCheck> &checks)
{
  for (size_t k = 1; k < checks.size(); k++) {
    if (!checks[k].error && !checks[k].bad) continue;
    piece_name(slot, (int)k);
    if (checks[k].error) {
      read_failed(piece, checks[k].error);
    } else {
      fn_alert("La division \"%s\" est endommagée: sa somme de contrôle SHA-256 n'est pas celle "
               "de \"%s\".\n\nLe fichier n'a pas été rassemblé, les divisions restent telles "
               "quelles.",
               piece, sums.c_str());
    }
    return false;
  }
  return true;
}

// The rebuilt file as the checksum file gives it, or a warning: it is then
// not kept.
bool rebuilt_verified(const char *sortie, const std::string &sums, const PieceCheck &check)
{
  if (check.error) {
    read_failed(sortie, check.error);
    return false;
  }
  if (check.bad) {
    fn_alert("Le fichier rassemblé \"%s\" n'a pas la somme de contrôle SHA-256 que donne "
             "\"%s\".\n\nIl n'a pas été gardé, les divisions restent telles quelles.",
             sortie, sums.c_str());
    return false;
  }
  return true;
}

}  // namespace

void rassembler()
{
  const char *fichier = I->input_fichier->value();
  if (!exists(fichier)) {
    fn_alert("Le fichier: \n\"%s\"\nn'existe pas...", fichier);
    return;
  }
  const char *ext = fl_filename_ext(fichier);
  if (!ext || strcmp(ext, ".m001") != 0) {
    fn_alert("L'extention du fichier:\n\"%s\"\ndoit être m001 (première division)...", fichier);
    return;
  }

  // The piece path: the first piece's path, its last five bytes rewritten
  // for each piece number.
  HeapText piece(strdup(fichier));
  if (!piece) {
    fn_alert("Pas assez de mémoire...");
    return;
  }
  char *slot = piece.get() + strlen(piece.get()) - PIECE_EXT_LEN;
  const char *piece_base = strrchr(piece.get(), FN_SEPARATOR);
  const char *in_folder = piece_base ? piece_base + 1 : piece.get();

  // The set is read through its folder, which no split may write
  // meanwhile; other joins may read it too.
  const Folder pieces_folder = open_folder(folder_of(piece.get()).c_str());
  if (!pieces_folder.fd) {
    piece_unreadable(fichier, errno);
    return;
  }
  if (!lock_set(pieces_folder, false, fichier)) return;

  // Anything at a piece name counts, whatever its kind or rights: the
  // pieces that are no file to read are refused below, by name.
  int count = 0;
  for (int k = 1; k <= MAX_PIECES; k++) {
    piece_name(slot, k);
    if (!name_taken_at(pieces_folder.fd.get(), in_folder)) break;
    count = k;
  }
  if (count <= 0) {
    fn_alert("Le programme ne peux rassembler moins d'une division...");
    return;
  }
  if (count == 1) {
    fn_alert("Le programme n'a trouvé que le fichier m001.\nIl faut au moins deux divisions pour "
             "faire un rassemblement...");
    return;
  }
  for (int k = count + 2; k <= MAX_PIECES; k++) {
    piece_name(slot, k);
    if (name_taken_at(pieces_folder.fd.get(), in_folder)) {
      fn_alert("Le programme a trouvé un vide entre le fichier ayant l'extention m%03i et "
               "m%03i...\nIl y a probablement des fichiers qui manquent!",
               count, k);
      return;
    }
  }

  // The rebuilt file: the folder text, one separator unless it already
  // ends in one, and the first piece's name without ".m001".
  *slot = '\0';
  // A text of its own: the slot takes each piece's number again below.
  const std::string rebuilt_name = in_folder;
  const char *base = rebuilt_name.c_str();
  JoinSums sums;
  sums.path = std::string(piece.get()) + ".sha256";
  if (checksums_enabled) sums.kind = read_checksum_file(sums.path.c_str(), base, &sums.list);
  const bool verify = sums.pieces();
  const char *chemin = I->input_chemin->value();
  const size_t chemin_len = strlen(chemin);
  const bool separator = chemin_len == 0 || chemin[chemin_len - 1] != FN_SEPARATOR;
  HeapText sortie_text((char *)malloc(chemin_len + strlen(base) + 2));
  if (!sortie_text) {
    fn_alert("Pas assez de mémoire...");
    return;
  }
  const char *sortie = sortie_text.get();
  sprintf(sortie_text.get(), "%s%s%s", chemin, separator ? "/" : "", base);
  if (!rebuilt_name_fits(base, chemin)) return;
  const Folder destination = open_folder(chemin);
  if (!destination.fd) {
    output_unwritable(sortie, errno);
    return;
  }

  std::vector<struct stat> pieces;
  if (!measure_pieces(pieces_folder, piece.get(), in_folder, slot, count, &pieces)) return;
  if (!sums_usable(piece.get(), slot, count, sums)) return;
  if (!output_replaceable(destination, base, sortie, piece.get(), slot, pieces)) return;

  // A set whose sizes do not fit together would rebuild a damaged file
  // without a word.
  std::vector<int64_t> sizes;
  int64_t total = 0;
  for (const struct stat &st : pieces) {
    sizes.push_back((int64_t)st.st_size);
    total += (int64_t)st.st_size;
  }
  piece_name(slot, 1);
  if (!confirm_piece_sizes(piece.get(), sizes)) return;

  if (!fn_ask("Vous êtes sur le point de rassembler %i fichiers dans:\n\n\"%s\"\n\nCe "
              "fichier%ssera remplacé par le contenu des divisions.\nSouhaitez vous continuer?",
              count, sortie, name_taken_at(destination.fd.get(), base) ? " EXISTE et " : " "))
    return;

  // Ask now rather than fail part way. The file it replaces stays until the
  // rebuilt one is whole: both need their room at once.
  if (!confirm_free_space(chemin, total) || !confirm_fat_join(chemin, total)) return;

  remove_leftovers(destination.fd.get());
  // Filled by the workers, which the run stops before it goes.
  std::vector<PieceCheck> checks((size_t)count + 1);
  std::atomic<bool> any_bad{false};
  // A file that replaces none may be read by whoever may read the pieces.
  RunFiles run(destination.fd.get(), copied_mode(pieces[0]));
  Stream out(run.create_unplaced(base));
  if (!out) {
    // Nothing was created: a file there is the user's, not this run's.
    output_unwritable(sortie, errno);
    return;
  }

  BlockCopy copy;
  copy_to(copy, out.get(), total);
  ShownProgress shown;
  progress.begin(total, true);
  progress.show();
  progress.value(0, 0, "");
  int64_t all_copied = 0;
  for (int j = 1; j <= count; j++) {
    piece_name(slot, j);
    char label[64];
    snprintf(label, sizeof label, "Ajout de la %i%s division...", j, j == 1 ? "ère" : "ème");
    progress.value(-1, -1, label);

    struct stat st;
    Stream in(open_user_stream_at(pieces_folder.fd.get(), in_folder, &st));
    if (!in) {
      piece_unreadable(piece.get(), errno);
      return;
    }
    if (verify) {
      checks[(size_t)j].expected = sums.list.pieces[j];
      check_piece(run, in.get(), &checks[(size_t)j], &any_bad);
    }

    // Each piece is copied to its end, which must be where it was measured:
    // one that changed since would rebuild a file of no version of the set.
    const int64_t size = sizes[(size_t)j - 1];
    copy_from(copy, in.get(), size);
    int64_t copied = 0;
    for (;;) {
      const int64_t left = size - copied;
      // Past the measured end, one byte shows whether the piece grew.
      const size_t want = left <= 0 ? 1 : (size_t)left;
      const CopyResult result = copy_block(copy, want, &readed);
      if (result == COPY_SOURCE_ENDED) break;
      if (result == COPY_WRITE_FAILED) {
        write_failed(sortie, copy.error);
        return;
      }
      if (result == COPY_READ_FAILED || copied + (int64_t)readed > size) {
        read_failed(piece.get(), result == COPY_READ_FAILED ? copy.error : 0);
        return;
      }
      copied += (int64_t)readed;
      all_copied += (int64_t)readed;
      progress.copied(all_copied);
      const int p = percent(copied, size);
      progress.value(overall_percent(j - 1, p, count), p, nullptr);
      if (operation_stopped(run, true)) return;
    }
    if (copied != size) {
      read_failed(piece.get(), 0);
      return;
    }
    // A damaged piece ends the join at once rather than after the copy.
    if (any_bad) break;
    if (!wait_for_workers(run, true, MAX_WAITING_PIECES)) return;
  }

  // The last bytes reach the file, then the disk.
  if (fflush(out.get()) != 0) {
    write_failed(sortie, errno);
    return;
  }
  bool flushed = false;
  int flush_error = 0;
  const int out_fd = fileno(out.get());
  // A private file stays private: the rebuilt file takes the rights of the
  // one it replaces, once its bytes are written (a write would take away a
  // set-user bit).
  keep_attributes(destination.fd.get(), base, out_fd);
  if (!any_bad)
    run.workers.run([out_fd, &flushed, &flush_error] {
      flushed = sync_file(out_fd);
      if (!flushed) flush_error = errno;
    });
  PieceCheck whole;
  if (!any_bad && sums.whole()) {
    whole.expected = sums.list.whole;
    check_piece(run, out.get(), &whole, &any_bad);
  }
  if (!finish_workers(run, true)) return;
  if (!pieces_verified(piece.get(), slot, sums.path, checks)) return;
  if (sums.whole() && !rebuilt_verified(sortie, sums.path, whole)) return;
  // The last moment a stop still leaves the old file: the rename is the end.
  if (stopped_before_naming(run, true)) return;
  if (!flushed || !run.place(base, true) || !run.sync_folder()) {
    write_failed(sortie, flushed ? errno : flush_error);
    return;
  }
  run.commit();
  close_stream(out);

  report_joined(count, sums);
  progress.hide();

  // Pieces and their checksum file go together, when it is theirs alone.
  const bool with_sums = sums.kind == CHECKSUMS_OURS;
  const bool remove =
      with_sums
          ? fn_ask("voulez vous supprimer les fichiers des divisions de m001 à m%03i\net leur "
                   "fichier de sommes de contrôle?",
                   count)
          : fn_ask("voulez vous supprimer les fichiers des divisions de m001 à m%03i?", count);
  // Removing the pieces writes the set: no other join may be reading it.
  piece_name(slot, 1);
  if (remove && lock_set(pieces_folder, true, piece.get())) {
    bool all = remove_pieces(pieces_folder.fd.get(), in_folder, slot, 1, count);
    if (with_sums && unlinkat(pieces_folder.fd.get(), (rebuilt_name + ".sha256").c_str(), 0) != 0)
      all = false;
    if (all)
      fn_message("Les fichiers ont été supprimés avec succès!");
    else
      fn_message("Les fichiers ont été supprimés, bien que\ncertains n'ont pas pu l'être!");
  }
}
