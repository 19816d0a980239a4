// The progress window. An update changes the bars and the piece line at once,
// but the window is redrawn (and events handled) only when the overall bar
// moves, or at most every REFRESH seconds for the other changes: a redraw
// costs more than copying a block, and with small pieces the piece bar moves
// on nearly every block. A change left undrawn is drawn with the next one,
// or by the next message box. The speed and time line is worked out only
// when a redraw happens anyway.
#include "ui/progress.h"

#include "Fl_Nice.h"
#include "engine/files.h"
#include "engine/translate.h"
#include "ui/windows.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <cmath>
#include <cstdio>

enum { COLOUR_PALE_YELLOW_BAR = 175 };

// The one progress window, built before main runs and hidden until an
// operation shows it.
Fl_Progress_Window progress;
// How many times value() let the toolkit redraw: the benchmark reads it.
long progress_redraws = 0;

static const double REFRESH = 0.04;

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

static void annuler_click(Fl_Widget *, void *) { progress.ask_to_stop(); }

// Wide enough for the speed and time line of files up to some hundred
// gigabytes on one line; a longer one takes two.
enum { WIDTH = 360, INNER = WIDTH - 23 };

// Built before main chose the language: translate_labels gives the texts
// their translation as an operation begins.
Fl_Progress_Window::Fl_Progress_Window() : Fl_Window(WIDTH, 160, "Progression...")
{
  lbl_general = new Fl_Box(10, 10, INNER, 15, "Pourcentage Général:");
  lbl_general->labelcolor(FL_DARK_BLUE);
  lbl_general->labelsize(12);
  lbl_general->labelfont(FL_HELVETICA_BOLD);
  lbl_general->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  pbar_general = new Fl_Progress(10, 28, INNER, 20, "0%");
  label_bar(pbar_general);

  lbl_fichier = new Fl_Box(10, 52, INNER, 15, "Fichier:");
  lbl_fichier->labelsize(12);
  lbl_fichier->labelfont(FL_HELVETICA_BOLD);
  lbl_fichier->labelcolor(FL_DARK_BLUE);
  lbl_fichier->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  pbar_fichier = new Fl_Progress(10, 70, INNER, 20, "0%");
  label_bar(pbar_fichier);

  // A box of its own colour, so that a new text is drawn over the old.
  lbl_vitesse = new Fl_Box(10, 94, INNER, 26, "");
  lbl_vitesse->box(FL_FLAT_BOX);
  lbl_vitesse->labelsize(10);
  lbl_vitesse->labelcolor(FL_DARK_BLUE);
  lbl_vitesse->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  btn_annuler = new Fl_Button((WIDTH - 95) / 2, 126, 95, 24, "Annuler");
  btn_annuler->tooltip("Arrêter l'opération en cours... Raccourci: Echap");
  btn_annuler->box(FL_ROUND_UP_BOX);
  btn_annuler->labelsize(12);
  btn_annuler->shortcut(FL_Escape);
  // Never the keyboard's focus, not even once clicked: a space or Return
  // typed in the window must not press it.
  btn_annuler->clear_visible_focus();
  btn_annuler->callback(annuler_click);

  set_modal();
  end();
  callback(close_requested);
}

int Fl_Progress_Window::handle(int event)
{
  // Escape presses the cancel button; any other typing must not reach the
  // main window.
  if (event == FL_KEYBOARD) {
    if (Fl::test_shortcut(btn_annuler->shortcut())) btn_annuler->do_callback();
    return 1;
  }
  return Fl_Window::handle(event);
}

void Fl_Progress_Window::show()
{
  // Centred over the main window, but whole on the screen: it is wider.
  if (main_window) {
    const int x = main_window->x() + (main_window->w() - w()) / 2;
    const int y = main_window->y() + (main_window->h() - h()) / 2;
    resize(std::max(Fl::x(), std::min(x, Fl::x() + Fl::w() - w())),
           std::max(Fl::y(), std::min(y, Fl::y() + Fl::h() - h())), w(), h());
  }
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
  const double t = monotonic_seconds();
  if (!general_moved && t - last_redraw < REFRESH) return;
  last_redraw = t;
  show_speed(t);
  progress_redraws++;
  Fl::check();
}

void Fl_Progress_Window::show_speed(double t)
{
  lbl_vitesse->copy_label(speed_line(speed_, t, copied_, total_).c_str());
  lbl_vitesse->redraw();
}

// Once, at the first operation: the piece line keeps its last text from one
// operation to the next.
void Fl_Progress_Window::translate_labels()
{
  static bool translated = false;
  if (translated) return;
  translated = true;
  label(_("Progression..."));
  lbl_general->label(_("Pourcentage Général:"));
  lbl_fichier->label(_("Fichier:"));
  btn_annuler->label(_("Annuler"));
  btn_annuler->tooltip(_("Arrêter l'opération en cours... Raccourci: Echap"));
}

void Fl_Progress_Window::begin(int64_t total_bytes, bool join)
{
  translate_labels();
  total_ = total_bytes;
  copied_ = 0;
  join_ = join;
  cancelled_ = false;
  stoppable_ = true;
  btn_annuler->activate();
  speed_ = SpeedMeter();  // its clock starts with the first redraw
  lbl_vitesse->copy_label(progress_speed_text(0, total_, -1, -1).c_str());
}

void Fl_Progress_Window::copied(int64_t bytes) { copied_ = bytes; }

void Fl_Progress_Window::past_stopping()
{
  stoppable_ = false;
  btn_annuler->deactivate();
}

void Fl_Progress_Window::ask_to_stop()
{
  // One question at a time, and none once the answer was yes or the
  // result has its name.
  if (asking_ || cancelled_ || !stoppable_) return;
  asking_ = true;
  const int yes = fn_ask(join_ ? _("Voulez vous arrêter le rassemblement?")
                               : _("Voulez vous arrêter la division?"));
  asking_ = false;
  if (yes) {
    cancelled_ = true;
    return;
  }
  // Nothing was copied while the question was up: that time is no rate.
  if (speed_.first >= 0) speed_.start(monotonic_seconds(), copied_);
}
