// Paths from a folder and a name.
#include "operations/paths.h"

#include "Fl_Nice.h"

#include <cstdio>
#include <cstring>

HeapText path_in_folder(const char *folder, const char *name, size_t extra)
{
  const size_t folder_len = strlen(folder);
  // An empty folder gets a separator too, so the name then lands in the root.
  const bool separator = folder_len == 0 || folder[folder_len - 1] != FN_SEPARATOR;
  // For "/tmp" and "a" with extra 5: 4 + 1 + 1 + 5 + 1 = 12 bytes, the last for the null.
  HeapText path((char *)malloc(folder_len + 1 + strlen(name) + extra + 1));
  const char between[2] = {separator ? FN_SEPARATOR : '\0', '\0'};
  if (path) sprintf(path.get(), "%s%s%s", folder, between, name);
  return path;
}

const char *name_of(const char *path)
{
  const char *separator = strrchr(path, FN_SEPARATOR);
  // Points into path, so it lives no longer than path does.
  return separator ? separator + 1 : path;
}
