// The command line: options read with getopt_long, and the operations run
// with a terminal observer. Nothing here opens a display or calls the
// toolkit or the dialogs.
#include "app/command_line.h"

#include "app/arguments.h"
#include "app/size_argument.h"
#include "app/terminal_observer.h"
#include "engine/files.h"
#include "engine/pieces.h"
#include "engine/translate.h"
#include "engine/units.h"
#include "operations/join.h"
#include "operations/observer.h"
#include "operations/split.h"
#include "operations/stop.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>

namespace {

// Values start at 256, above any character, so a long option can't be confused with the ':' or '?'
// that getopt_long returns for an error. option_word relies on the same bound when it tests
// optopt.
enum Option {
  OPT_SPLIT = 256, OPT_JOIN, OPT_CHECK, OPT_SIZE, OPT_PIECES, OPT_TO, OPT_YES, OPT_QUIET,
  OPT_DELETE_PIECES, OPT_HELP, OPT_VERSION, OPT_RECOVERY, OPT_REPAIR,
};

// A null flag field makes getopt_long return the last field, and the zeroed entry ends the table.
// A new option needs its enum value, its entry here and a case in take_option: without the case it
// would be reported as unknown.
const struct option options[] = {
    {"split", required_argument, nullptr, OPT_SPLIT},
    {"join", required_argument, nullptr, OPT_JOIN},
    {"check", required_argument, nullptr, OPT_CHECK},
    {"repair", required_argument, nullptr, OPT_REPAIR},
    {"recovery", required_argument, nullptr, OPT_RECOVERY},
    {"size", required_argument, nullptr, OPT_SIZE},
    {"pieces", required_argument, nullptr, OPT_PIECES},
    {"to", required_argument, nullptr, OPT_TO},
    {"yes", no_argument, nullptr, OPT_YES},
    {"quiet", no_argument, nullptr, OPT_QUIET},
    {"delete-pieces", no_argument, nullptr, OPT_DELETE_PIECES},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Works on a copy that keeps whatever was read so far, so the caller has to return the result or
// assign it back.
CommandLine misuse(CommandLine line, const std::string &why)
{
  line.kind = CommandLine::USAGE_ERROR;
  line.error = why;
  return line;
}

// N of --pieces: a whole number from 2 to 999.
int pieces_of(const char *text)
{
  if (!*text) return 0;
  for (const char *c = text; *c; c++)
    if (*c < '0' || *c > '9') return 0;
  // At most three digits reach atoi, so it cannot overflow; "0005" is refused too, although its
  // value is in range.
  if (strlen(text) > 3) return 0;
  const int n = atoi(text);
  // 0 stands both for a refused value and, in CommandLine, for no --pieces at all, which is why
  // take_option must stop on it.
  return n >= 2 && n <= MAX_PIECES ? n : 0;
}

}  // namespace

// "5%" gives the number "5" and sets percent to 5, while "5" sets pieces to 5. "150" is accepted
// as pieces but "150%" is refused, and "%" alone leaves no number. The choice is written only on
// success.
bool parse_recovery_argument(const std::string &text, RecoveryChoice *choice)
{
  const bool percent = !text.empty() && text.back() == '%';
  const std::string number = percent ? text.substr(0, text.size() - 1) : text;
  if (number.empty() || number.size() > 3) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  const int n = atoi(number.c_str());
  if (n < 1 || n > (percent ? 100 : MAX_PIECES)) return false;
  *choice = RecoveryChoice();
  if (percent)
    choice->percent = n;
  else
    choice->pieces = n;
  return true;
}

static CommandLine operands_fit(CommandLine &line, int argc, char **argv, bool any_option,
                                int operations);

// The word that held the option getopt_long just gave, for the message: a
// short one is named alone, out of its cluster.
static std::string option_word(int argc, char **argv)
{
  // getopt_long has normally moved optind past the word by now, so the word is the one before it;
  // the bounds test gives an empty name rather than reading outside argv.
  std::string word = optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
  // Inside a cluster such as "-xy", optind has not moved past the word yet, so the letter comes
  // from optopt. A long option leaves 0 or a value from 256 up there, and keeps its whole word.
  if (optopt > 0 && optopt < 256) word = std::string("-") + (char)optopt;
  return word;
}

// The operation that OPT_SPLIT, OPT_JOIN, OPT_CHECK or OPT_REPAIR names.
static CommandLine::Kind operation_of(int c)
{
  // The last arm takes any other value as REPAIR, so only the four operation options may be passed
  // in.
  return c == OPT_SPLIT  ? CommandLine::SPLIT
         : c == OPT_JOIN ? CommandLine::JOIN
         : c == OPT_CHECK ? CommandLine::CHECK
                          : CommandLine::REPAIR;
}

// What option c (word on the command line) asks for, in line: false when
// the reading ends with it, help, the version or a misuse that line then
// says.
static bool take_option(CommandLine &line, int c, const std::string &word, int *operations)
{
  switch (c) {
  case OPT_SPLIT:
  case OPT_JOIN:
  case OPT_CHECK:
  case OPT_REPAIR:
    // Counted rather than refused here: a second operation overwrites kind and file, and
    // operands_fit then rejects the line because the count is above 1.
    ++*operations;
    line.kind = operation_of(c);
    line.file = optarg;
    return true;
  case OPT_RECOVERY: {
    RecoveryChoice choice;
    line.recovery = optarg;
    // Parsed only to validate it; the text is what stays in line, and run_operation parses it
    // again.
    if (parse_recovery_argument(line.recovery, &choice)) return true;
    line = misuse(line, formatted(_("le nombre de fichiers de réparation \"%s\" est invalide: "
                                    "il faut un nombre de divisions (1 à 999) ou un "
                                    "pourcentage (1%% à 100%%)."),
                                  optarg));
    return false;
  }
  // Kept as typed: operands_fit checks it once the operation is known, since the options may come
  // in any order.
  case OPT_SIZE: line.size = optarg; return true;
  case OPT_PIECES:
    line.pieces = pieces_of(optarg);
    if (line.pieces) return true;
    line = misuse(line, formatted(_("le nombre de divisions \"%s\" est invalide: il faut "
                                    "un nombre entier de 2 à 999."),
                                  optarg));
    return false;
  case OPT_TO: line.to = optarg; return true;
  case OPT_YES: line.yes = true; return true;
  case OPT_QUIET: line.quiet = true; return true;
  case OPT_DELETE_PIECES: line.delete_pieces = true; return true;
  // Ends the reading, so later words are not looked at and operands_fit is not run: "--size 4
  // --help" still shows the help. A misuse met before it wins.
  case OPT_HELP: line.kind = CommandLine::HELP; return false;
  case OPT_VERSION: line.kind = CommandLine::VERSION; return false;
  case ':': line = misuse(line, formatted(_("l'option \"%s\" demande une valeur."), word.c_str())); return false;
  default: line = misuse(line, formatted(_("option inconnue: \"%s\"."), word.c_str())); return false;
  }
}

// Reads option by option through take_option, which may end the reading early, then lets
// operands_fit judge the combination. No option's position matters to that judgement, because it
// starts only after the last one.
CommandLine parse_command_line(int argc, char **argv)
{
  CommandLine line;
  // Anew on every call; the messages are ours, in French.
  optind = 0;
  opterr = 0;
  bool any_option = false;
  int operations = 0;
  for (;;) {
    // Cleared so that option_word sees only what the coming call sets, not a value left from
    // before.
    optopt = 0;
    // The option string names no short option, so "-x" is unknown. Its leading ':' makes a missing
    // value come back as ':' instead of '?', which gives the two errors separate messages.
    const int c = getopt_long(argc, argv, ":", options, nullptr);
    if (c == -1) break;
    const std::string word = option_word(argc, argv);
    any_option = true;
    if (!take_option(line, c, word, &operations)) return line;
  }
  return operands_fit(line, argc, argv, any_option, operations);
}

// What the options ask for goes together, and the operands with it.
static CommandLine operands_fit(CommandLine &line, int argc, char **argv, bool any_option,
                                int operations)
{
  // After the loop, optind is the index of the first operand.
  const int operands = argc - optind;
  if (operations == 0) {
    // A lone "--" does not count as an option, so "-- name" still starts the window with that
    // file.
    if (any_option)
      return misuse(line, _("les options --size, --pieces, --recovery, --to, --yes, --quiet et "
                            "--delete-pieces vont avec --split, --join, --check ou --repair."));
    if (operands > 1) return misuse(line, formatted(_("argument de trop: \"%s\"."), argv[optind + 1]));
    return line;
  }
  if (operations > 1)
    return misuse(line, _("une seule des options --split, --join, --check et --repair à la fois."));
  if (operands > 0) return misuse(line, formatted(_("argument de trop: \"%s\"."), argv[optind]));
  if (line.file.empty()) return misuse(line, _("le nom du fichier est vide."));
  if (line.kind == CommandLine::SPLIT) {
    // Each side says that one option is absent, so they are equal when both are missing or both
    // are given. An empty --size value counts as absent.
    if (line.size.empty() == (line.pieces == 0))
      return misuse(line, _("--split demande soit --size, soit --pieces."));
    // Only the form is checked here: "0o" is valid with 0 bytes, and division_size refuses it
    // later, as a failure with status 1 rather than a usage error.
    if (!line.size.empty() && !parse_size_argument(line.size.c_str()).valid)
      return misuse(line, formatted(_("la taille \"%s\" est invalide: une taille de la fenêtre "
                                      "(650ko, \"1.38 MO\") ou un nombre et son unité (o, K, Ko, "
                                      "M, Mo, G, Go: 64M, 1,5Go)."),
                                    line.size.c_str()));
  } else if (!line.size.empty() || line.pieces) {
    return misuse(line, _("--size et --pieces vont avec --split."));
  }
  if (!line.recovery.empty() && line.kind != CommandLine::SPLIT)
    return misuse(line, _("--recovery va avec --split."));
  if (line.delete_pieces && line.kind != CommandLine::JOIN)
    return misuse(line, _("--delete-pieces va avec --join."));
  if (line.kind == CommandLine::REPAIR && !line.to.empty())
    return misuse(line, _("--repair refait les divisions à leur place: --to ne va pas avec lui."));
  // --quiet remains allowed with --check, and --yes with the three other operations.
  if (line.kind == CommandLine::CHECK && (line.yes || !line.to.empty()))
    return misuse(line,
                  _("--check n'écrit rien et ne demande rien: --to et --yes ne vont pas avec lui."));
  return line;
}

namespace {

// The division size of a split, or 0 after the message that says why
// there is none.
int64_t division_size(const CommandLine &line, Observer &observer)
{
  if (!line.size.empty()) {
    const SizeArgument size = parse_size_argument(line.size.c_str());
    // A preset has no unit, and gettext of an empty string would return the catalogue's header, so
    // that case bypasses it.
    if (size.bytes == 0)
      observer.alert(_("La taille \"%s %s\" est trop petite...\nUne division doit faire au moins un octet."),
                     size.number.c_str(), size.unit.empty() ? "" : gettext(size.unit.c_str()));
    return size.bytes;
  }
  // A file that cannot be measured is the split's to report, in its words:
  // no division of it is counted here.
  struct stat st;
  // The largest size is positive, so run_operation goes on to split_file instead of stopping as it
  // does on 0.
  if (stat(line.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return INT64_MAX;
  // 10 bytes in 4 pieces give a size of 3, cut as 3, 3, 3 and 1. In 6 pieces the size would be 2,
  // which makes only 5, so the result is 0.
  const int64_t size = size_for_pieces((int64_t)st.st_size, line.pieces);
  if (size == 0)
    observer.alert(_("Le fichier \"%s\" (%s) ne peut être coupé en exactement %i divisions de même "
                     "taille, la dernière plus petite.\n\nChoisissez un autre nombre de divisions, ou "
                     "une taille avec --size."),
                   line.file.c_str(), octet_to_string((int64_t)st.st_size), line.pieces);
  return size;
}

// Each return passes through observer.finish, which turns the outcome into the exit status, also
// when the operation was refused before it began.
int run_operation(const CommandLine &line)
{
  note_stop_signals();
  TerminalChoices choices;
  choices.yes = line.yes;
  choices.quiet = line.quiet;
  choices.delete_pieces = line.delete_pieces;
  TerminalObserver observer(choices);
  // True for the check and the repair as well; both return before the test of join below, which
  // therefore selects the join alone.
  const bool join = line.kind != CommandLine::SPLIT;
  if (line.kind == CommandLine::CHECK)
    return observer.finish(check_set(line.file.c_str(), observer), join);
  if (line.kind == CommandLine::REPAIR)
    return observer.finish(repair_set(line.file.c_str(), observer), join);

  // Without --to, the results go to the folder of the named file.
  const std::string folder = line.to.empty() ? folder_of(line.file.c_str()) : line.to;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    observer.alert(_("Le répertoire \"%s\" est invalide..."), folder.c_str());
    return observer.finish(Outcome::failed, join);
  }
  if (join) return observer.finish(join_set(line.file.c_str(), folder.c_str(), observer), join);
  const int64_t size = division_size(line, observer);
  // division_size has already shown its message when it returns 0.
  if (size <= 0) return observer.finish(Outcome::failed, join);
  RecoveryChoice recovery;
  // The result can be ignored, since take_option refused any text that does not parse; without
  // --recovery the default choice goes to the split.
  if (!line.recovery.empty()) parse_recovery_argument(line.recovery, &recovery);
  return observer.finish(split_file(line.file.c_str(), folder.c_str(), size, observer, recovery),
                         join);
}

}  // namespace

int run_command_line(int argc, char **argv)
{
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.kind) {
  case CommandLine::WINDOW: return -1;
  case CommandLine::HELP: fputs(usage_text(), stdout); return 0;
  case CommandLine::VERSION: fputs("Morcelix 3.2\n", stdout); return 0;
  case CommandLine::USAGE_ERROR:
    fputs(terminal_text(line.error).c_str(), stderr);
    fputs(terminal_text(_("voyez \"morcelix --help\".")).c_str(), stderr);
    return 2;
  default: break;
  }
  // What the program could not allocate: its files went with their holders.
  try {
    // The observer and the other locals of run_operation are destroyed before the handler prints,
    // and any exception ends as status 1.
    return run_operation(line);
  } catch (...) {
    fputs(terminal_text(_("Pas assez de mémoire...")).c_str(), stderr);
    return 1;
  }
}
