// The main window's class: it takes a file dropped anywhere on it, from a
// file manager or any program that drags files, and hands what was dropped
// to the program's taker (set at start-up), as the size input gets its
// comma through its own handle.
#ifndef DROP_WINDOW_H
#define DROP_WINDOW_H

#include <FL/Fl_Double_Window.H>

#include <cstddef>

class Fl_Drop_Window : public Fl_Double_Window {
public:
  Fl_Drop_Window(int w, int h, const char *label) : Fl_Double_Window(w, h, label) {}
  int handle(int event) override;
  // What takes a drop's text (length bytes, not null-ended), once the
  // source has been told the drop is over. Null: drops are refused.
  static void (*taker)(const char *text, size_t length);
};

#endif
