// The stop signals.
#include "operations/stop.h"

#include "engine/files.h"
#include "engine/run_files.h"

#include <FL/Fl.H>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// The stop signal that came, or 0: set by the handler alone, read by the
// window between blocks and by the event loop.
volatile sig_atomic_t stop_signal = 0;

// The handler only notes the signal and wakes the event loop through this
// pipe, held for the program's whole life: everything else happens on the
// user-interface thread.
static Descriptor wake_out, wake_in;  // read from, written to

static void on_stop_signal(int signo)
{
  stop_signal = signo;
  const char byte = 1;
  if (write(wake_in.get(), &byte, 1) < 0) {
    // Full: the loop has been woken already.
  }
}

void end_on_signal()
{
  if (current_run) current_run->discard();
  exit(0);
}

// Reached from the event loop wherever it runs: idle, in a message box, or
// inside an operation's progress updates.
static void signal_arrived(int fd, void *)
{
  char drained[64];
  while (read(fd, drained, sizeof drained) > 0) {
  }
  if (stop_signal) end_on_signal();
}

void catch_stop_signals()
{
  signal(SIGXFSZ, SIG_IGN);
  if (!wake_out) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    wake_out.reset(ends[0]);
    wake_in.reset(ends[1]);
  }
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) sigaction(signo, &sa, nullptr);
  Fl::add_fd(wake_out.get(), FL_READ, signal_arrived);
}

void note_stop_signals()
{
  signal(SIGXFSZ, SIG_IGN);
  // No wake pipe: the handler's write to it fails, and nothing waits on it.
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) sigaction(signo, &sa, nullptr);
}
