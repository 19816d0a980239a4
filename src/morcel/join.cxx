// The join: a piece set back into the one file, byte for byte.
#include "Fl_Nice.h"
#include "interface.h"
#include "copy.h"
#include "morcel.h"
#include "pieces.h"
#include "progress.h"
#include "safety.h"

#include <FL/filename.H>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The byte count of the last block copied.
static size_t readed;

// Ends a join that failed once its output file was open, after its warning:
// the incomplete output does not remain; the pieces are not touched.
static void abandon(FILE *out, FILE *piece, const char *sortie)
{
  if (out) fclose(out);
  if (piece) fclose(piece);
  unlink(sortie);
  progress.hide();
}

static void write_failed(FILE *out, FILE *piece, const char *sortie)
{
  fn_alert("Erreur dans l'écriture dans le fichier:\n\"%s\"\nDisque plein ou protégé en écriture?",
           sortie);
  abandon(out, piece, sortie);
}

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

  int count = 0;
  for (int k = 1; k <= MAX_PIECES; k++) {
    piece_name(slot, k);
    if (!exists(piece.get())) break;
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
    if (exists(piece.get())) {
      fn_alert("Le programme a trouvé un vide entre le fichier ayant l'extention m%03i et "
               "m%03i...\nIl y a probablement des fichiers qui manquent!",
               count, k);
      return;
    }
  }

  // The rebuilt file: the folder text, one separator unless it already
  // ends in one, and the first piece's name without ".m001".
  *slot = '\0';
  const char *base = strrchr(piece.get(), FN_SEPARATOR);
  base = base ? base + 1 : piece.get();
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

  // A set whose sizes do not fit together would rebuild a damaged file
  // without a word.
  int64_t total = 0;
  if (!confirm_piece_sizes(fichier, count, &total)) return;

  if (!fn_ask("Vous êtes sur le point de rassembler %i fichiers dans:\n\n\"%s\"\n\nCe "
              "fichier%ssera remplacé par le contenu des divisions.\nSouhaitez vous continuer?",
              count, sortie, exists(sortie) ? " EXISTE et " : " "))
    return;

  // Ask now rather than fail part way. A file being replaced gives its room back.
  struct stat replaced;
  const int64_t needed =
      total - (stat(sortie, &replaced) == 0 && S_ISREG(replaced.st_mode) ? replaced.st_size : 0);
  if (!confirm_free_space(chemin, needed) || !confirm_fat_join(chemin, total)) return;

  FILE *out = open_for_writing(sortie);
  if (!out) {
    // Nothing was created: a file there is the user's, not this run's.
    fn_alert("Le fichier: \"%s\"\n\nne peux être ouvert en écriture...", sortie);
    return;
  }

  BlockCopy copy;
  copy_to(copy, out, total);
  progress.begin(total, true);
  progress.show();
  progress.value(0, 0, "");
  int64_t all_copied = 0;
  for (int j = 1; j <= count; j++) {
    piece_name(slot, j);
    char label[64];
    snprintf(label, sizeof label, "Ajout de la %i%s division...", j, j == 1 ? "ère" : "ème");
    progress.value(-1, -1, label);

    FILE *in = open_for_reading(piece.get());
    if (!in) {
      fn_alert("Le fichier \"%s\"\n\nne peux être ouvert en lecture...\n\nL'opération ne peux "
               "continuer...\n",
               piece.get());
      abandon(out, nullptr, sortie);
      return;
    }
    int64_t size = 0;
    if (fseeko(in, 0, SEEK_END) == 0) size = ftello(in);
    rewind(in);

    // A piece that ends is no error: the join goes on with the next one.
    copy_from(copy, in, size);
    int64_t copied = 0;
    for (;;) {
      const CopyResult result = copy_block(copy, COPY_TO_END, &readed);
      if (result == COPY_SOURCE_ENDED) break;
      if (result == COPY_READ_FAILED) {
        fn_alert("Erreur dans la lecture du fichier \"%s\"...\n\nL'opération ne peut "
                 "continuer...\n",
                 piece.get());
        abandon(out, in, sortie);
        return;
      }
      if (result == COPY_WRITE_FAILED) {
        write_failed(out, in, sortie);
        return;
      }
      copied += (int64_t)readed;
      all_copied += (int64_t)readed;
      progress.copied(all_copied);
      const int p = percent(copied, size);
      progress.value(overall_percent(j - 1, p, count), p, nullptr);
    }
    fclose(in);
  }
  // The last bytes reach the disk only now.
  if (fclose(out) != 0) {
    write_failed(nullptr, nullptr, sortie);
    return;
  }

  fn_message("L'opération de rassemblement finie avec succès!");
  progress.hide();

  if (fn_ask("voulez vous supprimer les fichiers des divisions de m001 à m%03i?", count)) {
    if (remove_pieces(piece.get(), slot, 1, count))
      fn_message("Les fichiers ont été supprimés avec succès!");
    else
      fn_message("Les fichiers ont été supprimés, bien que\ncertains n'ont pas pu l'être!");
  }
}
