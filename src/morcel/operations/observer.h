// What a split or a join says to the user, asks of the user, and shows of
// its progress, through whoever runs it: the window (its boxes and its
// progress window), a terminal, or a test's script. The operation writes
// every text; the observer only shows it, and tells when to stop.
#ifndef OBSERVER_H
#define OBSERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

class RunFiles;

// A printf-style text, whole however long: a sentence made of parts is
// one text for its translator.
std::string formatted(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

class Observer {
public:
  virtual ~Observer() = default;

  // A question, true for yes; with default_no a hurried Return answers no
  // (going on against a warning must never be the default).
  virtual bool question(const std::string &text, bool default_no) = 0;
  // The offer to remove the pieces once a join is done: a question in the
  // window; the command line takes it only when told to beforehand.
  virtual bool remove_pieces_offer(const std::string &text) { return question(text, false); }
  // A result or information, and a refusal or failure.
  virtual void information(const std::string &text) = 0;
  virtual void warning(const std::string &text) = 0;

  // The progress, shown from begin (the bytes the whole operation copies,
  // and whether it is a join) until end.
  virtual void begin(int64_t total_bytes, bool join) = 0;
  // Whole percentages, a negative one leaving its bar as it is; a null
  // label leaves the line.
  virtual void progress(int overall, int piece, const char *label) = 0;
  // The bytes copied so far, shown with the next update.
  virtual void copied(int64_t bytes) = 0;
  // The split shows its progress again when the user has closed it.
  virtual void keep_progress_shown() = 0;
  virtual void end() = 0;

  // Asked between blocks: true once the user (or a signal) asked to stop.
  virtual bool stop_requested() = 0;
  // Past the point of no return (the result is taking its name): a stop
  // could undo nothing, and is no longer offered.
  virtual void past_stopping() = 0;
  // While the operation waits for its threads: the user's side goes on.
  virtual void waiting() = 0;

  // The same, printf-style.
  int ask(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  int ask_default_no(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void message(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void alert(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  // The offer to remove the pieces, printf-style.
  int offer_removal(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

// How an operation ended.
enum class Outcome {
  done,      // the set or the rebuilt file is on the disk
  declined,  // the user answered no to a question: nothing was written
  failed,    // refused or failed, said in a warning: nothing of the run is left
  stopped,   // the user asked to stop: nothing of the run is left
};

// The progress is ended on every way out once it was begun.
struct ShownProgress {
  Observer &shown;
  ~ShownProgress() { shown.end(); }
};

// Checked between blocks: true when the operation must end now, its files
// removed, with one line that says so.
bool operation_stopped(Observer &observer, RunFiles &run, bool join);

// The last look at a stop, just before the result takes its name: as
// operation_stopped, and when it goes on, no stop is offered any more.
bool stopped_before_naming(Observer &observer, RunFiles &run, bool join);

// Pieces that may wait for their hash or flush while the copy goes on:
// each holds a descriptor, and a slow disk must not gather hundreds.
enum { MAX_WAITING_PIECES = 8 };

// Waits for the run's hashing and flushing until at most at_most jobs are
// left, the user's side going on meanwhile; false when the operation was
// stopped.
bool wait_for_workers(Observer &observer, RunFiles &run, bool join, size_t at_most);

// Waits for all of them once the copy is over: the piece line says that
// the data is being written to the disk when that takes a while.
bool finish_workers(Observer &observer, RunFiles &run, bool join);

#endif
