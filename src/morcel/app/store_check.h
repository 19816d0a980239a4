// The store's file. The toolkit's reader crashes or stalls on some files,
// so the store is opened only when store_ready says so: it moves a file the
// toolkit could not read aside first (to the first free of the store's
// name plus ".bak", ".bak.1", ...), and is false when that fails.
#ifndef STORE_CHECK_H
#define STORE_CHECK_H

#include <cstddef>

// The folder to give the toolkit, and the file in it.
const char *store_folder();
const char *store_path();
// Whether the toolkit reads these bytes safely.
bool store_text_readable(const char *text, size_t size);
bool store_ready();

#endif
