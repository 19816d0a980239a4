// A file dropped on the main window, from a file manager or any program
// that drags files: taken as the command-line file is.
#ifndef TAKE_DROP_H
#define TAKE_DROP_H

#include <cstddef>
#include <string>

// What a drop holds, as text/uri-list ("file:///home/u/film%201.avi", one
// a line) or as plain paths: the first local file it names, percent-decoded,
// or, when it names none, its first entry, to say what was refused.
struct Dropped {
  bool file;
  std::string text;  // the file's path, or the entry that is no local file
};
Dropped read_drop(const char *text, size_t length);

// Takes a drop's text: the file it names is chosen as the command line's
// would be; anything else is refused with a warning. The main window's
// taker of drops.
void take_drop(const char *text, size_t length);

#endif
