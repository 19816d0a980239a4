// Cancel and stop signals.
#include "operations/stop.h"

#include "Fl_Nice.h"

#include "engine/run_files.h"
#include "ui/progress.h"

#include <FL/Fl.H>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

volatile sig_atomic_t stop_signal = 0;

// The handler only notes the signal and wakes the event loop through this
// pipe: everything else happens on the user-interface thread.
static int wake_pipe[2] = {-1, -1};

static void on_stop_signal(int signo)
{
  stop_signal = signo;
  const char byte = 1;
  if (write(wake_pipe[1], &byte, 1) < 0) {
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
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) sigaction(signo, &sa, nullptr);
  Fl::add_fd(wake_pipe[0], FL_READ, signal_arrived);
}

bool operation_stopped(RunFiles &run, bool join)
{
  if (stop_signal) end_on_signal();
  if (!progress.cancelled()) return false;
  run.discard();
  fn_message(join ? "Le rassemblement a été arrêté: aucun fichier n'a été laissé."
                  : "La division a été arrêtée: aucun fichier n'a été laissé.");
  return true;
}

bool stopped_before_naming(RunFiles &run, bool join)
{
  if (operation_stopped(run, join)) return true;
  progress.past_stopping();
  return false;
}

bool finish_workers(RunFiles &run, bool join)
{
  // Each turn waits 20 ms unless the work ends: after a third of a second
  // the piece line says why the bars stand at 100 %.
  for (int turn = 1; !run.workers.wait_until(0, 20); turn++) {
    Fl::check();
    if (operation_stopped(run, join)) return false;
    if (turn == 15) progress.value(-1, -1, "Écriture sur le disque...");
  }
  return !operation_stopped(run, join);
}

bool wait_for_workers(RunFiles &run, bool join, size_t at_most)
{
  while (!run.workers.wait_until(at_most, 20)) {
    Fl::check();
    if (operation_stopped(run, join)) return false;
  }
  return !operation_stopped(run, join);
}
