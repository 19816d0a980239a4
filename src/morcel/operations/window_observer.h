// The window's side of an operation: its questions and messages in the
// desktop's boxes, its progress in the progress window, and a stop from
// the window's Annuler or from a signal.
#ifndef WINDOW_OBSERVER_H
#define WINDOW_OBSERVER_H

#include "operations/observer.h"

class WindowObserver : public Observer {
public:
  bool question(const std::string &text, bool default_no) override;
  void information(const std::string &text) override;
  void warning(const std::string &text) override;
  void begin(int64_t total_bytes, bool join) override;
  void progress(int overall, int piece, const char *label) override;
  void copied(int64_t bytes) override;
  void keep_progress_shown() override;
  void end() override;
  // After a stop signal it does not return: the program ends, the run's
  // files removed.
  bool stop_requested() override;
  void past_stopping() override;
  void waiting() override;
};

#endif
