// The command line's side of an operation: its questions on the terminal
// (or answered beforehand by --yes, or no without a terminal), its texts
// on standard error and its results on standard output, its progress as
// one line redrawn in place, and a stop from a signal. No display, no
// toolkit.
#ifndef TERMINAL_OBSERVER_H
#define TERMINAL_OBSERVER_H

#include "engine/units.h"
#include "operations/observer.h"

#include <string>
#include <vector>

struct TerminalChoices {
  bool yes = false;            // every question answered Oui
  bool quiet = false;          // no result, no progress
  bool delete_pieces = false;  // the offer to remove the pieces taken
};

class TerminalObserver : public Observer {
public:
  explicit TerminalObserver(const TerminalChoices &choices);
  ~TerminalObserver() override;

  bool question(const std::string &text, bool default_no) override;
  bool remove_pieces_offer(const std::string &text) override;
  void information(const std::string &text) override;
  void warning(const std::string &text) override;
  void begin(int64_t total_bytes, bool join) override;
  void progress(int overall, int piece, const char *label) override;
  void copied(int64_t bytes) override;
  void keep_progress_shown() override {}
  void end() override;
  // Set by a stop signal (the handler of note_stop_signals).
  bool stop_requested() override;
  void past_stopping() override {}
  void waiting() override;

  // Once the operation is over: its information, on standard output when
  // it succeeded (a result, unless quiet), else on standard error with the
  // warnings. Gives the exit status.
  int finish(Outcome outcome, bool join);

private:
  void draw(bool now);
  void clear_line();

  TerminalChoices choices_;
  std::vector<std::string> said_;  // the information, until finish
  bool asked_without_terminal_ = false;
  // The progress line.
  bool shown_ = false, drawn_ = false;
  int64_t total_ = 0, copied_ = 0;
  int overall_ = 0;
  std::string label_;
  SpeedMeter speed_;
  double last_draw_ = -1;
};

// The text as the command line prints it: "morcelix: " in front, no blank
// lines or blanks at its end, and a line end.
std::string terminal_text(const std::string &text);

// The exit status after a stop signal: 128 and the signal's number.
int signal_status(int signo);

#endif
