// The command line: the split, the join and the check run from a terminal
// or a script, on the operations the window runs, with no display; or the
// window's own arguments, passed on to it.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <string>

// What the words of the command line ask.
struct CommandLine {
  enum Kind { WINDOW, HELP, VERSION, USAGE_ERROR, SPLIT, JOIN, CHECK, REPAIR } kind = WINDOW;
  std::string file;     // the file to split, or the first piece
  std::string size;     // --size as given; empty without it
  int pieces = 0;       // --pieces; 0 without it
  std::string to;       // --to; empty without it
  std::string recovery; // --recovery as given (N or P%); empty without it
  bool yes = false, quiet = false, delete_pieces = false;
  std::string error;    // for USAGE_ERROR, the French line that says why
};

// Reads the options with getopt_long ("--size=64M" or "--size 64M", "--"
// ends them). Without --split, --join, --check or --repair and any other option,
// the window starts with the one optional file; any misuse is a usage
// error, the window included.
CommandLine parse_command_line(int argc, char **argv);

// Runs what the command line asks and gives the exit status: 0 done, 1
// failed, refused, declined or a damaged set, 2 a usage error, 128 and the
// signal's number after a stop signal. -1 when the window is to start.
int run_command_line(int argc, char **argv);

// --recovery's value: N pieces (1 to 999) or P% of them (1 to 100); false
// for anything else.
struct RecoveryChoice;
bool parse_recovery_argument(const std::string &text, RecoveryChoice *choice);

#endif
