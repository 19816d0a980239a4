// Paths as the operations build them from what the user chose, with the
// desktop's one separator.
#ifndef PATHS_H
#define PATHS_H

#include "engine/pieces.h"

#include <cstddef>

// The folder's text, one separator unless it already ends in one (blanks
// are part of a name here), then name, in a heap text with room for extra
// bytes more; null when there is no memory for it.
HeapText path_in_folder(const char *folder, const char *name, size_t extra = 0);

// The file's own name: what follows the path's last separator.
const char *name_of(const char *path);

#endif
