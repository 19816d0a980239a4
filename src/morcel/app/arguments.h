// The command line beyond the one file: the options answered on the
// terminal, and the choice of a file named from outside the window, which
// the command line and a drop on the window share.
#ifndef ARGUMENTS_H
#define ARGUMENTS_H

#include <cstdio>

// --help and --version as the first argument: prints the usage or the
// version on out and gives the exit status (0). -1 when the command line
// asks neither, and the program goes on.
int answer_option(int argc, char **argv, FILE *out);

// The text --help prints.
const char *usage_text();

// Chooses the named file as the browse button does, in the mode its name
// calls for: a first piece (".m001") in join mode, any other file in split
// mode with its size shown; its folder goes to the folder field. The mode
// switch runs when the mode changes, and always when switch_always (at
// start-up, where it also sets the window's texts). When the name is no
// file that opens, warns, naming the name and where it came from (origin),
// and changes nothing. True when the file was chosen.
bool take_file(const char *name, const char *origin, bool switch_always);

// The command-line file (after the options, or after "--"), taken at
// start-up as take_file takes it.
void get_arguments(int argc, char **argv);

#endif
