// The modal window that shows how far a split or a join has come.
#ifndef PROGRESS_H
#define PROGRESS_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

class Fl_Progress_Window : public Fl_Window {
public:
  Fl_Progress_Window();
  int handle(int event) override;
  void show() override;
  // Whole percentages; a negative one leaves its bar, a null label the line.
  void value(int general, int fichier, const char *label);

  Fl_Progress *pbar_general;
  Fl_Progress *pbar_fichier;
  Fl_Box *lbl_fichier;
};

extern Fl_Progress_Window progress;

// How many times value() has let the toolkit redraw (for the benchmark).
extern long progress_redraws;

#endif
