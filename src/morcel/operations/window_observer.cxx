// The boxes and the progress window an operation run from the window shows.
#include "operations/window_observer.h"

#include "Fl_Nice.h"
#include "operations/stop.h"
#include "ui/progress.h"

#include <FL/Fl.H>

// Forwards an operation's questions, messages and progress to the message boxes and the one global
// progress window; the class itself holds no state. begin clears the previous run's byte count and
// stop before it shows the window, so it comes ahead of the other progress calls.
bool WindowObserver::question(const std::string &text, bool default_no)
{
  return (default_no ? fn_ask_default_no("%s", text.c_str()) : fn_ask("%s", text.c_str())) != 0;
}

void WindowObserver::information(const std::string &text) { fn_message("%s", text.c_str()); }

void WindowObserver::warning(const std::string &text) { fn_alert("%s", text.c_str()); }

void WindowObserver::begin(int64_t total_bytes, bool join)
{
  ::progress.begin(total_bytes, join);
  ::progress.show();
  ::progress.value(0, 0, "");
}

void WindowObserver::progress(int overall, int piece, const char *label)
{
  ::progress.value(overall, piece, label);
}

void WindowObserver::copied(int64_t bytes) { ::progress.copied(bytes); }

void WindowObserver::keep_progress_shown()
{
  // The window's close button only hides it while the operation goes on.
  if (!::progress.shown()) ::progress.show();
}

void WindowObserver::end() { ::progress.hide(); }

bool WindowObserver::stop_requested()
{
  // Comes first: a signal ends the program here, whatever the window's own answer would be.
  if (stop_signal) end_on_signal();
  return ::progress.cancelled();
}

void WindowObserver::past_stopping() { ::progress.past_stopping(); }

// Handles the events already pending and returns without blocking.
void WindowObserver::waiting() { Fl::check(); }
