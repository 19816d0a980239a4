// Start-up, the quit callback and the exit handler.
#ifndef STARTUP_H
#define STARTUP_H

class Fl_Widget;

// Builds and fills the windows, wires the callbacks, takes the command line
// and loads the remembered paths; main shows the main window and runs.
void start_up(int argc, char **argv);
// Quitter, and every close request on the main window: ends the process
// with status 0, but never inside an operation.
void btn_quitter_click(Fl_Widget *);
// The exit handler: removes an operation's files if one runs, saves the
// remembered paths, releases the windows and texts; once only.
void bye();

#endif
