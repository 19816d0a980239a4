// The about window's two callbacks.
#include "ui/about.h"

#include "interface.h"
#include "ui/windows.h"

// Opens the about window 50 pixels right of and below the main window's corner, and hides it.
void show_about(Fl_Widget *)
{
  about->resize(main_window->x() + 50, main_window->y() + 50, about->w(), about->h());
  about->show();
  Fl::wait();
}

void about_click(Fl_Widget *) { about->hide(); }
