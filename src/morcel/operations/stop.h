// The signals that end a program (SIGTERM and SIGHUP at logout, SIGINT
// from a terminal): the run's files go, and nothing else. The user's own
// stop, in the progress window, is the observer's (observer.h).
#ifndef STOP_H
#define STOP_H

#include <csignal>

// At start-up: a write past the file-size limit fails (EFBIG) instead of
// killing the program, and the stop signals end it as a quit does, once
// the files of the run in progress are removed.
void catch_stop_signals();

// The same without the toolkit, for the command line: the signals only
// note themselves in stop_signal, which the operation reads between blocks
// and stops at, its files removed.
void note_stop_signals();

// The stop signal that came, or 0; set by the handler alone.
extern volatile sig_atomic_t stop_signal;

// Ends the program after a stop signal, with this run's files removed.
[[noreturn]] void end_on_signal();

#endif
