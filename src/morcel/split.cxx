// The action button, and the split: one file into numbered pieces.
#include "Fl_Nice.h"
#include "interface.h"
#include "copy.h"
#include "morcel.h"
#include "pieces.h"
#include "progress.h"
#include "safety.h"

#include <FL/filename.H>

#include <cstring>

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
  if (I->check_rassembler->value())
    rassembler();
  else
    diviser();
  operation_running = false;
}

// Ends a split whose piece k failed once its warning is shown: nothing of
// this run remains. piece is null when it is already closed.
static void abandon(FILE *source, FILE *piece, const char *path, char *slot, int k)
{
  fclose(source);
  if (piece) fclose(piece);
  remove_pieces(path, slot, 1, k);
  progress.hide();
}

static void write_failed(FILE *source, FILE *piece, char *path, char *slot, int k)
{
  fn_alert("Erreur dans l'écriture dans le fichier \"%s\"...\nPeu être pas assez "
           "d'espace?\nOu disque protégé en écriture?...",
           path);
  abandon(source, piece, path, slot, k);
}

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

  FILE *source = open_for_reading(fichier.get());
  if (!source) {
    fn_alert("Erreur, le programme ne peux ouvrir le fichier \"%s\" en lecture...\n", fichier.get());
    return;
  }
  if (fseeko(source, 0, SEEK_END) != 0) {
    fn_alert("Erreur, le programme ne peux se positionner dans le fichier...");
    fclose(source);
    return;
  }
  const int64_t L = ftello(source);
  if (L <= 0) {
    fn_alert("Erreur, le programme ne peux lire la taille du fichier...");
    fclose(source);
    return;
  }
  rewind(source);

  const int64_t count = piece_count(L, S);
  if (count > MAX_PIECES) {
    fn_alert("Erreur, vous avez dépassé le seuil de 999 divisions...\n");
    fclose(source);
    return;
  }
  if (count < 2) {
    fn_message("Après le calcul, la taille de ce fichier est de %s. Elle ne dépasse même pas "
               "une division.",
               octet_to_string(L));
    fclose(source);
    return;
  }
  const int N = (int)count;

  if (!fn_ask("Vous êtes sur le point de diviser le fichier:\n\n\"%s\"\n\nEn %i parties... "
              "Continuer?",
              fichier.get(), N)) {
    fclose(source);
    return;
  }

  // Folder text, one separator unless it already ends in one (blanks are
  // part of a name here), the source's own name, then the extension slot.
  const char *name = fl_filename_name(fichier.get());
  const char *chemin = I->input_chemin->value();
  const size_t chemin_len = strlen(chemin);
  const bool separator = chemin_len == 0 || chemin[chemin_len - 1] != FN_SEPARATOR;
  HeapText path((char *)malloc(chemin_len + 1 + strlen(name) + PIECE_EXT_LEN + 1));
  if (!path) {
    fn_alert("Pas assez de mémoire...");
    fclose(source);
    return;
  }
  sprintf(path.get(), "%s%s%s", chemin, separator ? "/" : "", name);
  char *slot = path.get() + strlen(path.get());

  int stale = 0;
  for (int k = 1; k <= N && !stale; k++) {
    piece_name(slot, k);
    if (exists(path.get())) stale = k;
  }
  if (stale) {
    if (!fn_ask("Le programme a trouvé quelques anciennes divisions du fichier à "
                "diviser.\n\npar exemple:\n\"%s\"\n\nCes fichiers doivent être "
                "supprimés...\n\nLe souhaitez vous?",
                path.get())) {
      fn_alert("Si ces fichiers de divisions existent encore le\nprogramme ne peux diviser le "
               "fichier...");
      fclose(source);
      return;
    }
    remove_pieces(path.get(), slot, 1, MAX_PIECES);
    fn_message("Les fichiers sont maintenant supprimés.!\n\nAppuyez sur OK pour divisier le "
               "fichier...");
  }

  // Ask now rather than fail part way: room for every piece, and FAT32's
  // limit on a file of 4 GiB (the first piece is the largest).
  if (!confirm_free_space(chemin, L) || !confirm_fat_split(chemin, S)) {
    fclose(source);
    return;
  }

  BlockCopy copy;
  copy_from(copy, source);
  progress.begin(L, false);
  progress.show();
  progress.value(0, 0, "");
  for (int c = 0; c < N; c++) {
    const int k = c + 1;
    piece_name(slot, k);
    FILE *piece = open_for_writing(path.get());
    if (!piece) {
      fn_alert("Erreur dans l'ouverture du fichier \"%s\" en écriture...", path.get());
      // Piece k was never made: a file already there is not this run's.
      abandon(source, nullptr, path.get(), slot, k - 1);
      return;
    }
    const int64_t P = c == N - 1 ? L - (int64_t)(N - 1) * S : S;
    copy_to(copy, piece, P);
    const char *label = strrchr(path.get(), FN_SEPARATOR);
    progress.value(-1, -1, label ? label + 1 : path.get());

    int64_t left = P;
    while (left > 0) {
      const int p = percent(P - left, P);
      progress.value(overall_percent(c, p, N), p, nullptr);
      if (!progress.shown()) progress.show();

      size_t got = 0;
      const CopyResult result = copy_block(copy, (size_t)left, &got);
      if (result == COPY_SOURCE_ENDED || result == COPY_READ_FAILED) {
        // The source is shorter than it was measured, or unreadable: the
        // pieces would not add up to the file.
        fn_alert("Erreur dans la lecture du fichier \"%s\"...\nLe fichier a peut-être été "
                 "modifié pendant la division.",
                 fichier.get());
        abandon(source, piece, path.get(), slot, k);
        return;
      }
      if (result == COPY_WRITE_FAILED) {
        write_failed(source, piece, path.get(), slot, k);
        return;
      }
      left -= (int64_t)got;
      progress.copied((int64_t)c * S + (P - left));
    }
    progress.value(-1, 100, nullptr);
    // The last bytes reach the disk only now.
    if (fclose(piece) != 0) {
      write_failed(source, nullptr, path.get(), slot, k);
      return;
    }
  }
  progress.value(100, 100, nullptr);
  fclose(source);
  fn_message("La division du fichier\n\n\"%s\"\n\nen %i parties réussie avec succès !",
             fichier.get(), N);
  progress.hide();
}
