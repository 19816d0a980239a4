// Checks that protect the user's data before a split or a join writes.
#include "operations/safety.h"

#include "engine/files.h"
#include "engine/hooks.h"
#include "engine/pieces.h"
#include "engine/translate.h"
#include "operations/observer.h"
#include "engine/units.h"


#include <cstring>
#include <string>

static const int64_t FAT_FILE_LIMIT = 4294967296LL;  // FAT32 holds files below 4 GiB
static const long MSDOS_MAGIC = 0x4d44;


int misfit_piece(const std::vector<int64_t> &sizes, int64_t *expected)
{
  const int count = (int)sizes.size();
  const int64_t first = sizes[0];
  // An empty first piece is the one wrong: the second has the set's size.
  *expected = first > 0 ? first : sizes[1];
  for (int k = 1; k <= count; k++) {
    const int64_t size = sizes[k - 1];
    // A split never makes an empty piece, nor a last one larger than the rest.
    if (size == 0 || (k < count ? size != first : size > first)) return k;
  }
  return 0;
}

std::string misfit_warning(const char *first_piece, const std::vector<int64_t> &sizes,
                           PieceNaming naming)
{
  int64_t expected = 0;
  const int k = misfit_piece(sizes, &expected);
  if (k == 0) return "";
  // The caller made sure the name ends in the first piece's extension.
  PieceSlot slot;
  std::string piece = first_piece;
  slot.at = &piece[piece.size() - piece_ext_len(naming)];
  slot.naming = naming;
  slot.name(k);
  // octet_to_string reuses one buffer: keep the first text.
  const std::string actual = octet_to_string(sizes[(size_t)k - 1]);
  return formatted(_("La division \"%s\" n'a pas la taille attendue (%s au lieu de %s).\nLe "
                     "fichier rassemblé sera probablement incomplet ou corrompu."),
                   piece.c_str(), actual.c_str(), octet_to_string(expected));
}

int confirm_piece_sizes(Observer &observer, const char *first_piece,
                        const std::vector<int64_t> &sizes, PieceNaming naming)
{
  const std::string misfit = misfit_warning(first_piece, sizes, naming);
  if (misfit.empty()) return 1;
  return observer.ask_default_no(_("%s\n\nSouhaitez vous continuer quand même?"), misfit.c_str());
}

int confirm_free_space(Observer &observer, const char *folder, int64_t needed)
{
  int64_t free_bytes = 0;
  if (hooks.folder_free_space(folder, &free_bytes) != 0 || free_bytes >= needed) return 1;
  std::string free_text = octet_to_string(free_bytes);
  return observer.ask_default_no(_("Il n'y a que %s de libre dans le dossier \"%s\", il en faut %s.\n\n"
                  "Souhaitez vous continuer quand même?"),
                free_text.c_str(), folder, octet_to_string(needed));
}

// The second line says what to do about it.
static int confirm_fat(Observer &observer, const char *folder, int64_t largest_file, const char *advice)
{
  if (largest_file < FAT_FILE_LIMIT || hooks.folder_fs_type(folder) != MSDOS_MAGIC) return 1;
  return observer.ask_default_no(_("Le dossier \"%s\" est sur un disque FAT32, qui n'accepte pas de fichier de 4 Go "
                  "ou plus.\n%s\n\nSouhaitez vous continuer quand même?"),
                folder, advice);
}

int confirm_fat_split(Observer &observer, const char *folder, int64_t largest_piece)
{
  return confirm_fat(observer, folder, largest_piece,
                     _("Choisissez une taille de division inférieure à 4096 Mo."));
}

int confirm_fat_join(Observer &observer, const char *folder, int64_t rebuilt_size)
{
  return confirm_fat(observer, folder, rebuilt_size,
                     _("Le fichier rassemblé ne pourra pas y être écrit."));
}

bool lock_set(Observer &observer, const Folder &folder, bool exclusive, const char *first_piece)
{
  if (lock_folder(folder, exclusive)) return true;
  observer.alert(_("Les divisions \"%s\" sont utilisées par une autre division ou un autre "
             "rassemblement en cours dans le dossier \"%s\".\n\nAttendez qu'il soit fini, puis "
             "recommencez: rien n'a été modifié..."),
           first_piece, folder.path.c_str());
  return false;
}
