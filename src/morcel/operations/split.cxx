// The action button, and the split: one file into numbered pieces.
//
// A set appears only when it is whole: pieces 2 to N are written under
// their names, piece 1 unnamed (or under a hidden name), and piece 1 gets
// its name last, once every piece and the checksum file are on the disk.
// A split that dies part way leaves no first piece, so no join can start
// from what is left; the next split finds those pieces as old ones.
#include "Fl_Nice.h"
#include "engine/checksum.h"
#include "engine/copy.h"
#include "engine/files.h"
#include "engine/pieces.h"
#include "engine/run_files.h"
#include "engine/units.h"
#include "interface.h"
#include "operations/actions.h"
#include "operations/safety.h"
#include "operations/stop.h"
#include "ui/progress.h"
#include "ui/size.h"
#include "ui/windows.h"

#include <FL/filename.H>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

void btn_split_click(Fl_Widget *)
{
  // Once the user has closed the progress window the main window takes
  // input again: a second operation must not start inside the first.
  if (operation_running) return;

  const char *fichier = I->input_fichier->value();
  if (!fichier || !*fichier) {
    fn_alert("Vous devez avant tout sélectionner un fichier...");
    return;
  }
  const char *chemin = I->input_chemin->value();
  if (!fl_filename_isdir(chemin)) {
    fn_alert("Le répertoire \"%s\" est invalide...", chemin);
    return;
  }
  operation_running = true;
  // What the operation could not allocate ends it here: its files went
  // with their holders on the way out. The warning comes once the memory
  // the failed operation held is free again.
  bool no_memory = false;
  try {
    if (I->check_rassembler->value())
      rassembler();
    else
      diviser();
  } catch (...) {
    no_memory = true;
  }
  operation_running = false;
  if (no_memory) fn_alert("Pas assez de mémoire...");
}

namespace {

// What the workers found for one piece.
struct PieceCheck {
  std::string hash;
  int error = 0;  // of the read back or the flush
};

// error is the failure's errno: when it says what ran out, the message
// says it instead of guessing.
void write_failed(const char *path, int error)
{
  if (const char *exhausted = exhausted_line(error))
    fn_alert("Erreur dans l'écriture dans le fichier \"%s\"...%s", path, exhausted);
  else
    fn_alert("Erreur dans l'écriture dans le fichier \"%s\"...\nPeu être pas assez "
             "d'espace?\nOu disque protégé en écriture?...",
             path);
}

void open_failed(const char *path, int error)
{
  const char *exhausted = exhausted_line(error);
  fn_alert("Erreur dans l'ouverture du fichier \"%s\" en écriture...%s", path,
           exhausted ? exhausted : "");
}

void read_failed(const char *fichier)
{
  fn_alert("Erreur dans la lecture du fichier \"%s\"...\nLe fichier a peut-être été "
           "modifié pendant la division.",
           fichier);
}

// The progress window is hidden on every way out once it was shown.
struct ShownProgress {
  ~ShownProgress() { progress.hide(); }
};

// Whatever sits at a name of the set from an earlier split: anything at a
// piece name 1 to 999 (a join would take pieces past the new count), and a
// checksum file of the set. None of them may be the source itself. Asks
// to remove them; true when there were none or all are gone, and their
// removal is on the disk. path is the folder's path, its text from
// name_at on the name in the folder.
bool clear_old_pieces(const Folder &folder, char *path, size_t name_at, char *slot,
                      const std::string &sums, bool sums_ours, const struct stat &source)
{
  std::vector<std::string> old;
  for (int k = 1; k <= MAX_PIECES; k++) {
    piece_name(slot, k);
    if (name_taken_at(folder.fd.get(), path + name_at)) old.push_back(path);
  }
  if (sums_ours) old.push_back(sums);
  for (const std::string &name : old) {
    struct stat st;
    if (fstatat(folder.fd.get(), name.c_str() + name_at, &st, 0) == 0 && same_file(st, source)) {
      fn_alert("La division:\n\"%s\"\nest le fichier à diviser lui-même.\n\nLe programme ne "
               "peux diviser un fichier dans lui-même...",
               name.c_str());
      return false;
    }
  }
  if (old.empty()) return true;

  if (!fn_ask("Le programme a trouvé quelques anciennes divisions du fichier à "
              "diviser.\n\npar exemple:\n\"%s\"\n\nCes fichiers doivent être "
              "supprimés...\n\nLe souhaitez vous?",
              old.front().c_str())) {
    fn_alert("Si ces fichiers de divisions existent encore le\nprogramme ne peux diviser le "
             "fichier...");
    return false;
  }
  // What sits at each name goes, a link and never its target; a folder
  // stays. One that remains stops the split, once the others are gone.
  const std::string *remains = nullptr;
  for (const std::string &name : old)
    if (unlinkat(folder.fd.get(), name.c_str() + name_at, 0) != 0 && errno != ENOENT && !remains)
      remains = &name;
  if (remains) {
    fn_alert("Le fichier \"%s\" n'a pas pu être supprimé.\n\nSi ces fichiers de divisions "
             "existent encore le\nprogramme ne peux diviser le fichier...",
             remains->c_str());
    return false;
  }
  // Until the removals are on the disk, a power cut could bring an old
  // first piece back beside the new pieces, a set of no version of the file.
  if (!sync_folder_fd(folder.fd.get())) {
    write_failed(folder.path.c_str(), errno);
    return false;
  }
  fn_message("Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le "
             "fichier...");
  return true;
}

// Piece names longer than the pieces' folder takes would fail at the first
// piece, after the question: refused before it. *name_max is the folder's
// limit, which the checksum file's name must meet too.
bool piece_names_fit(const char *fichier, const char *chemin, long *name_max)
{
  *name_max = folder_name_max(chemin);
  const char *name = fl_filename_name(fichier);
  if (strlen(name) + PIECE_EXT_LEN <= (size_t)*name_max) return true;
  const std::string first = std::string(name) + ".m001";
  fn_alert("Le nom des divisions \"%s\" est trop long: le dossier \"%s\" n'accepte que des noms "
           "de %li octets au plus.\n\nLe programme ne peux diviser ce fichier dans ce dossier...",
           first.c_str(), chemin, *name_max);
  return false;
}

// Hands a finished piece to the workers: its hash when the set gets a
// checksum file, then its flush to the disk.
void check_piece(RunFiles &run, FILE *piece, PieceCheck *check, bool hash)
{
  const SharedDescriptor fd = duplicate(piece);
  if (!fd) {
    check->error = errno;
    return;
  }
  run.workers.run([fd, check, hash, &run] {
    if (hash) check->error = sha256_of_file(*fd, &check->hash, &run.workers.stopping_flag());
    if (check->error == 0 && !sync_file(*fd)) check->error = errno;
  });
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

}  // namespace

void diviser()
{
  int64_t S = get_size();
  if (S <= 0) return;

  // Messages name the file this run splits, even if the field changes
  // while the progress window is closed.
  HeapText fichier(strdup(I->input_fichier->value()));
  if (!fichier) {
    fn_alert("Pas assez de mémoire...");
    return;
  }

  struct stat measured;
  Stream source(open_user_stream(fichier.get(), &measured));
  if (!source) {
    fn_alert("Erreur, le programme ne peux ouvrir le fichier \"%s\" en lecture...\n", fichier.get());
    return;
  }
  if (fseeko(source.get(), 0, SEEK_END) != 0) {
    fn_alert("Erreur, le programme ne peux se positionner dans le fichier...");
    return;
  }
  const int64_t L = ftello(source.get());
  if (L <= 0) {
    fn_alert("Erreur, le programme ne peux lire la taille du fichier...");
    return;
  }
  rewind(source.get());

  const int64_t count = piece_count(L, S);
  if (count > MAX_PIECES) {
    fn_alert("Erreur, vous avez dépassé le seuil de 999 divisions...\n");
    return;
  }
  if (count < 2) {
    fn_message("Après le calcul, la taille de ce fichier est de %s. Elle ne dépasse même pas "
               "une division.",
               octet_to_string(L));
    return;
  }
  const int N = (int)count;
  long name_max;
  if (!piece_names_fit(fichier.get(), I->input_chemin->value(), &name_max)) return;

  if (!fn_ask("Vous êtes sur le point de diviser le fichier:\n\n\"%s\"\n\nEn %i parties... "
              "Continuer?",
              fichier.get(), N))
    return;

  // Folder text, one separator unless it already ends in one (blanks are
  // part of a name here), the source's own name, then the extension slot.
  const char *name = fl_filename_name(fichier.get());
  const char *chemin = I->input_chemin->value();
  const size_t chemin_len = strlen(chemin);
  const bool separator = chemin_len == 0 || chemin[chemin_len - 1] != FN_SEPARATOR;
  HeapText path((char *)malloc(chemin_len + 1 + strlen(name) + PIECE_EXT_LEN + 1));
  if (!path) {
    fn_alert("Pas assez de mémoire...");
    return;
  }
  sprintf(path.get(), "%s%s%s", chemin, separator ? "/" : "", name);
  char *slot = path.get() + strlen(path.get());
  // The pieces' names in their folder, which the run holds from now on.
  const size_t name_at = (size_t)(slot - path.get()) - strlen(name);
  const char *in_folder = path.get() + name_at;

  const Folder folder = open_folder(chemin);
  if (!folder.fd) {
    // Out of descriptors the folder is fine: the first piece is what fails.
    piece_name(slot, 1);
    if (exhausted_line(errno))
      open_failed(path.get(), errno);
    else
      fn_alert("Le répertoire \"%s\" est invalide...", chemin);
    return;
  }
  piece_name(slot, 1);
  if (!lock_set(folder, true, path.get())) return;
  *slot = '\0';

  // A checksum file of this set goes with its old pieces; any other file
  // of that name is the user's, left alone, and the set then has none. Nor
  // does a set whose pieces' names are just short enough, but not its own.
  // Only a file whose every line is a piece's is this set's: one that also
  // lists other files, or cannot all be read, may hold what the user keeps.
  const std::string sums = std::string(path.get()) + ".sha256";
  ChecksumList old_sums;
  const ChecksumFile sums_found = read_checksum_file(sums.c_str(), name, &old_sums);
  const bool sums_free = sums_found == CHECKSUMS_ABSENT || sums_found == CHECKSUMS_OURS;
  const bool sums_fit = strlen(name) + strlen(".sha256") <= (size_t)name_max;
  const bool write_sums = checksums_enabled && sums_fit && sums_free;

  if (!clear_old_pieces(folder, path.get(), name_at, slot, sums, sums_found == CHECKSUMS_OURS,
                        measured))
    return;

  // Ask now rather than fail part way: room for every piece, and FAT32's
  // limit on a file of 4 GiB (the first piece is the largest).
  if (!confirm_free_space(chemin, L) || !confirm_fat_split(chemin, S)) return;

  // The run reaches its pieces through the folder, but a set at a path no
  // other program can open could never be joined.
  if (strlen(path.get()) + PIECE_EXT_LEN >= PATH_MAX) {
    open_failed(path.get(), ENAMETOOLONG);
    return;
  }
  remove_leftovers(folder.fd.get());
  // Filled by the workers, which the run stops before it goes.
  std::vector<PieceCheck> checks((size_t)N + 1);
  // The pieces may be read by whoever may read the file, no one else.
  RunFiles run(folder.fd.get(), copied_mode(measured));
  BlockCopy copy;
  copy_from(copy, source.get());
  ShownProgress shown;
  progress.begin(L, false);
  progress.show();
  progress.value(0, 0, "");
  for (int c = 0; c < N; c++) {
    const int k = c + 1;
    piece_name(slot, k);
    Stream piece(k == 1 ? run.create_unplaced(in_folder) : run.create(in_folder));
    if (!piece) {
      open_failed(path.get(), errno);
      return;
    }
    const int64_t P = c == N - 1 ? L - (int64_t)(N - 1) * S : S;
    copy_to(copy, piece.get(), P);
    const char *label = strrchr(path.get(), FN_SEPARATOR);
    progress.value(-1, -1, label ? label + 1 : path.get());

    int64_t left = P;
    while (left > 0) {
      const int p = percent(P - left, P);
      progress.value(overall_percent(c, p, N), p, nullptr);
      if (!progress.shown()) progress.show();
      if (operation_stopped(run, false)) return;

      size_t got = 0;
      const CopyResult result = copy_block(copy, (size_t)left, &got);
      if (result == COPY_SOURCE_ENDED || result == COPY_READ_FAILED) {
        // The source is shorter than it was measured, or unreadable: the
        // pieces would not add up to the file.
        read_failed(fichier.get());
        return;
      }
      if (result == COPY_WRITE_FAILED) {
        write_failed(path.get(), copy.error);
        return;
      }
      left -= (int64_t)got;
      progress.copied((int64_t)c * S + (P - left));
    }
    progress.value(-1, 100, nullptr);
    // The stream's last bytes reach the file only now.
    if (fflush(piece.get()) != 0) {
      write_failed(path.get(), errno);
      return;
    }
    check_piece(run, piece.get(), &checks[(size_t)k], write_sums);
    if (!close_stream(piece)) {
      write_failed(path.get(), errno);
      return;
    }
    if (!wait_for_workers(run, false, MAX_WAITING_PIECES)) return;
  }
  progress.value(100, 100, nullptr);

  // The pieces hold the file as it was measured: one that changed since
  // (grown, rewritten) would be cut into pieces of no version of it.
  struct stat now;
  if (fstat(fileno(source.get()), &now) != 0 || now.st_size != measured.st_size ||
      now.st_mtim.tv_sec != measured.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != measured.st_mtim.tv_nsec) {
    read_failed(fichier.get());
    return;
  }

  if (!finish_workers(run, false)) return;
  for (int k = 1; k <= N; k++) {
    if (checks[(size_t)k].error) {
      piece_name(slot, k);
      write_failed(path.get(), checks[(size_t)k].error);
      return;
    }
  }
  if (write_sums && !write_checksums(run, sums.substr(name_at), name, checks)) {
    write_failed(sums.c_str(), errno);
    return;
  }
  // The last moment a stop still leaves nothing: once piece 1 has its
  // name the set is whole.
  if (stopped_before_naming(run, false)) return;
  piece_name(slot, 1);
  if (!run.place(in_folder, false)) {
    // Something came to that name since the old pieces were removed.
    open_failed(path.get(), errno);
    return;
  }
  if (!run.sync_folder()) {
    write_failed(path.get(), errno);
    return;
  }
  run.commit();

  if (checksums_enabled && !sums_fit)
    fn_message("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !\n\n"
               "Le nom de leur fichier de sommes de contrôle serait trop long: ces divisions "
               "n'en ont pas.",
               fichier.get(), N);
  else if (checksums_enabled && !sums_free)
    fn_message("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !\n\n"
               "\"%s\" existe déjà et n'est pas un fichier de sommes de contrôle de ces "
               "divisions: il a été laissé tel quel, sans sommes de contrôle.",
               fichier.get(), N, sums.c_str());
  else
    fn_message("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !",
               fichier.get(), N);
}
