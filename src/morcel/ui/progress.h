// The modal window that shows how far a split or a join has come, how fast
// and how long it has to go, and lets the user stop it.
#ifndef PROGRESS_H
#define PROGRESS_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include "engine/units.h"

#include <cstdint>
#include <string>

class Fl_Progress_Window : public Fl_Window {
public:
  Fl_Progress_Window();
  int handle(int event) override;
  void show() override;
  // Whole percentages; a negative one leaves its bar, a null label the line.
  void value(int general, int fichier, const char *label);
  // Before show(): the bytes the whole operation copies, for the speed and
  // time line, and whether it is a join, for the wording of the question
  // that stops it. Forgets an earlier stop.
  void begin(int64_t total_bytes, bool join);
  // The bytes copied so far in the whole operation, shown with the next
  // redraw (setting them draws nothing).
  void copied(int64_t bytes);
  // True once the user asked to stop the operation and said yes.
  bool cancelled() const { return cancelled_; }
  // The cancel button: asks whether to stop ("Annuler", or Escape).
  void ask_to_stop();
  // Past the point of no return (the result is taking its name): the
  // button is greyed and no longer asks, as a yes could undo nothing.
  void past_stopping();

  Fl_Box *lbl_general;
  Fl_Progress *pbar_general;
  Fl_Progress *pbar_fichier;
  Fl_Box *lbl_fichier;
  Fl_Box *lbl_vitesse;
  Fl_Button *btn_annuler;

private:
  void show_speed(double t);
  void translate_labels();

  int64_t total_ = 0, copied_ = 0;
  bool join_ = false;
  bool cancelled_ = false;
  bool asking_ = false;
  bool stoppable_ = true;
  SpeedMeter speed_;
};

extern Fl_Progress_Window progress;

// How many times value() has let the toolkit redraw (for the benchmark).
extern long progress_redraws;

#endif
