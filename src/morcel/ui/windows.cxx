// The windows and the running operation's flag.
#include "ui/windows.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

// Built by start_up, released by bye.
UserInterface *I = nullptr;
Fl_Double_Window *main_window = nullptr;
Fl_Double_Window *about = nullptr;
// Set by the action button around the operation.
bool operation_running = false;

void center(Fl_Window *w)
{
  w->resize(Fl::x() + (Fl::w() - w->w()) / 2, Fl::y() + (Fl::h() - w->h()) / 2, w->w(), w->h());
}
