// Stopping an operation part way: the user's cancel in the progress window,
// and the signals that end a program (SIGTERM and SIGHUP at logout, SIGINT
// from a terminal). Either way the run's files go, and nothing else.
#ifndef STOP_H
#define STOP_H

#include <csignal>
#include <cstddef>

class RunFiles;

// At start-up: a write past the file-size limit fails (EFBIG) instead of
// killing the program, and the stop signals end it as a quit does, once
// the files of the run in progress are removed.
void catch_stop_signals();

// The stop signal that came, or 0; set by the handler alone.
extern volatile sig_atomic_t stop_signal;

// Ends the program after a stop signal, with this run's files removed.
[[noreturn]] void end_on_signal();

// Checked by the copy at every block: true when the operation must end
// now. After a signal it does not return; after the user's cancel the
// run's files are removed and one line says so.
bool operation_stopped(RunFiles &run, bool join);

// The last look at a stop, just before the result takes its name: as
// operation_stopped, and when it goes on, the cancel button no longer
// asks (the success box may come while the progress window still shows).
bool stopped_before_naming(RunFiles &run, bool join);

// Waits for the run's hashing and flushing until at most at_most jobs are
// left, the windows alive meanwhile; false when the operation was stopped.
bool wait_for_workers(RunFiles &run, bool join, size_t at_most);

// Pieces that may wait for their hash or flush while the copy goes on:
// each holds a descriptor, and a slow disk must not gather hundreds.
enum { MAX_WAITING_PIECES = 8 };

// Waits for all of them once the copy is over: the progress window says
// that the data is being written to the disk when that takes a while.
bool finish_workers(RunFiles &run, bool join);

#endif
