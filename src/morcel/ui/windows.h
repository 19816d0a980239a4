// The program's windows and whether an operation runs: what every room
// of the interface reaches.
#ifndef WINDOWS_H
#define WINDOWS_H

class Fl_Double_Window;
class Fl_Window;
class UserInterface;

// The widgets of both windows, the main window and the about window, built
// once at start-up; null before it and after the exit.
extern UserInterface *I;
extern Fl_Double_Window *main_window;
extern Fl_Double_Window *about;

// True while a split or a join runs: the main window takes input again
// once the user has closed the progress window, and nothing may start or
// quit inside the operation.
extern bool operation_running;

// Puts a window in the middle of the screen's work area.
void center(Fl_Window *w);

#endif
