// The modal window that shows how far a split or a join has come.
#ifndef PROGRESS_H
#define PROGRESS_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include <cstdint>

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

  Fl_Progress *pbar_general;
  Fl_Progress *pbar_fichier;
  Fl_Box *lbl_fichier;

private:
  int64_t total_ = 0, copied_ = 0;
  bool join_ = false;
  bool cancelled_ = false;
};

extern Fl_Progress_Window progress;

// How many times value() has let the toolkit redraw (for the benchmark).
extern long progress_redraws;

#endif
