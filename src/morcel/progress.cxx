// The progress window. An update changes the bars and the piece line at once,
// but the window is redrawn (and events handled) only when the overall bar
// moves, or at most every REFRESH seconds for the other changes: a redraw
// costs more than copying a block, and with small pieces the piece bar moves
// on nearly every block. A change left undrawn is drawn with the next one,
// or by the next message box.
#include "progress.h"

#include "Fl_Nice.h"
#include "morcel.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <ctime>

enum { COLOUR_PALE_YELLOW_BAR = 175 };

Fl_Progress_Window progress;
long progress_redraws = 0;

static const double REFRESH = 0.04;

static double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void label_bar(Fl_Progress *bar)
{
  bar->maximum(100);
  bar->minimum(0);
  bar->labelsize(12);
  bar->selection_color(COLOUR_PALE_YELLOW_BAR);
}

// The frame's close button hides the window, and the split shows it again;
// Escape is typing, and typing must not change a running operation.
static void close_requested(Fl_Widget *w, void *)
{
  if (Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYBOARD) return;
  w->hide();
}

Fl_Progress_Window::Fl_Progress_Window() : Fl_Window(238, 105, "Progression...")
{
  Fl_Box *general = new Fl_Box(10, 10, 215, 15, "Pourcentage Général:");
  general->labelcolor(FL_DARK_BLUE);
  general->labelsize(12);
  general->labelfont(FL_HELVETICA_BOLD);
  general->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  pbar_general = new Fl_Progress(10, 28, 215, 20, "0%");
  label_bar(pbar_general);

  lbl_fichier = new Fl_Box(10, 52, 215, 15, "Fichier:");
  lbl_fichier->labelsize(12);
  lbl_fichier->labelfont(FL_HELVETICA_BOLD);
  lbl_fichier->labelcolor(FL_DARK_BLUE);
  lbl_fichier->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  pbar_fichier = new Fl_Progress(10, 70, 215, 20, "0%");
  label_bar(pbar_fichier);

  set_modal();
  end();
  callback(close_requested);
}

int Fl_Progress_Window::handle(int event)
{
  if (event == FL_KEYBOARD) return 1;  // typing must not reach the main window
  return Fl_Window::handle(event);
}

void Fl_Progress_Window::show()
{
  if (main_window)
    resize(main_window->x() + (main_window->w() - w()) / 2,
           main_window->y() + (main_window->h() - h()) / 2, w(), h());
  Fl::check();
  Fl_Window::show();
  Fl::check();
}

// Sets bar to percent when that is a change; true when it was.
static bool set_bar(Fl_Progress *bar, char *text, size_t text_size, int percent)
{
  if (percent < 0 || percent == (int)bar->value()) return false;
  snprintf(text, text_size, "%i%%", percent);
  bar->label(text);
  bar->value((float)percent);
  bar->redraw();
  return true;
}

void Fl_Progress_Window::value(int general, int fichier, const char *label)
{
  static char string[16];
  static char string2[16];
  static double last_redraw = 0;
  bool changed = false;
  if (label) {
    char shown[2 * PATH_MAX];
    fn_escape_symbols(shown, sizeof shown, label);
    lbl_fichier->copy_label(shown);
    lbl_fichier->redraw_label();
    changed = true;
  }
  const bool general_moved = set_bar(pbar_general, string, sizeof string, general);
  changed |= general_moved;
  changed |= set_bar(pbar_fichier, string2, sizeof string2, fichier);
  if (!changed) return;
  const double t = now();
  if (!general_moved && t - last_redraw < REFRESH) return;
  last_redraw = t;
  progress_redraws++;
  Fl::check();
}

void Fl_Progress_Window::begin(int64_t total_bytes, bool join)
{
  total_ = total_bytes;
  copied_ = 0;
  join_ = join;
  cancelled_ = false;
}

void Fl_Progress_Window::copied(int64_t bytes) { copied_ = bytes; }
