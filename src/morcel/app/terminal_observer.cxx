// An operation on a terminal.
#include "app/terminal_observer.h"

#include "engine/files.h"
#include "engine/translate.h"
#include "operations/stop.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string terminal_text(const std::string &text)
{
  size_t end = text.size();
  while (end > 0 && isspace((unsigned char)text[end - 1])) end--;
  return "morcelix: " + text.substr(0, end) + "\n";
}

int signal_status(int signo) { return 128 + signo; }

TerminalObserver::TerminalObserver(const TerminalChoices &choices) : choices_(choices) {}

TerminalObserver::~TerminalObserver() { clear_line(); }

// A line of standard input, read in turns so that a stop signal ends the
// wait; false at its end, on an error or after a signal.
static bool read_answer(std::string *line)
{
  line->clear();
  for (;;) {
    if (stop_signal) return false;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char c;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// The answers that mean yes, in lower case, in the user's language.
static bool is_yes(const std::string &answer)
{
  /* TRANSLATORS: the answers taken as "yes" to a question on the terminal,
     in lower case, separated by "|": the letter of "[o/N]" and its word. */
  const std::string yes = std::string("|") + _("o|oui|y|yes") + "|";
  return answer.find('|') == std::string::npos && yes.find("|" + answer + "|") != std::string::npos;
}

bool TerminalObserver::question(const std::string &text, bool)
{
  // Going on against a warning is never the default here either: only an
  // answer that says yes, or --yes given beforehand, goes on.
  if (choices_.yes) return true;
  clear_line();
  std::string shown = terminal_text(text);
  if (!isatty(STDIN_FILENO)) {
    fputs(shown.c_str(), stderr);
    if (!asked_without_terminal_)
      fputs(terminal_text(_("Pas de terminal pour répondre: la réponse est Non. --yes répond Oui "
                            "à toutes les questions."))
                .c_str(),
            stderr);
    asked_without_terminal_ = true;
    return false;
  }
  shown.pop_back();
  /* TRANSLATORS: a question on the terminal; the letters in brackets are
     the answers "yes" and "no" (the default). */
  fprintf(stderr, _("%s [o/N] "), shown.c_str());
  fflush(stderr);
  std::string answer;
  const bool answered = read_answer(&answer);
  if (!answered) fputc('\n', stderr);
  if (!answered || answer.empty()) return false;
  for (char &c : answer) c = (char)tolower((unsigned char)c);
  return is_yes(answer);
}

bool TerminalObserver::remove_pieces_offer(const std::string &) { return choices_.delete_pieces; }

void TerminalObserver::information(const std::string &text) { said_.push_back(text); }

void TerminalObserver::warning(const std::string &text)
{
  clear_line();
  fputs(terminal_text(text).c_str(), stderr);
}

void TerminalObserver::begin(int64_t total_bytes, bool)
{
  shown_ = !choices_.quiet && isatty(STDERR_FILENO);
  total_ = total_bytes;
  copied_ = 0;
  overall_ = 0;
  label_.clear();
  speed_ = SpeedMeter();
  last_draw_ = -1;
}

void TerminalObserver::progress(int overall, int, const char *label)
{
  if (overall >= 0) overall_ = overall;
  if (label) label_ = label;
  draw(label != nullptr);
}

void TerminalObserver::copied(int64_t bytes)
{
  copied_ = bytes;
  draw(false);
}

void TerminalObserver::end()
{
  clear_line();
  shown_ = false;
}

bool TerminalObserver::stop_requested() { return stop_signal != 0; }

void TerminalObserver::waiting() { draw(false); }

// The line at most ten times a second, cut to the terminal's width.
void TerminalObserver::draw(bool now)
{
  if (!shown_) return;
  const double t = monotonic_seconds();
  if (!now && last_draw_ >= 0 && t - last_draw_ < 0.1) return;
  last_draw_ = t;
  std::string line = std::to_string(overall_) + " %";
  if (!label_.empty()) line += " — " + label_;
  line += " — " + speed_line(speed_, t, copied_, total_);
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    // Characters, not bytes: a UTF-8 sequence counts once.
    size_t chars = 0, at = 0;
    for (; at < line.size(); at++) {
      if (((unsigned char)line[at] & 0xC0) == 0x80) continue;
      if (++chars >= size.ws_col) break;
    }
    line.resize(at);
  }
  fprintf(stderr, "\r%s\033[K", line.c_str());
  fflush(stderr);
  drawn_ = true;
}

void TerminalObserver::clear_line()
{
  if (!drawn_) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  drawn_ = false;
}

int TerminalObserver::finish(Outcome outcome, bool join)
{
  clear_line();
  // A signal during a question: the operation ended as after a no, and
  // nothing was written; that is said as after a stop.
  if (stop_signal && outcome != Outcome::stopped && outcome != Outcome::done)
    said_.push_back(join ? _("Le rassemblement a été arrêté: aucun fichier n'a été laissé.")
                         : _("La division a été arrêtée: aucun fichier n'a été laissé."));
  for (const std::string &text : said_) {
    if (outcome != Outcome::done)
      fputs(terminal_text(text).c_str(), stderr);
    else if (!choices_.quiet)
      fputs(terminal_text(text).c_str() + strlen("morcelix: "), stdout);
  }
  said_.clear();
  fflush(stdout);
  if (stop_signal) return signal_status(stop_signal);
  return outcome == Outcome::done ? 0 : 1;
}
