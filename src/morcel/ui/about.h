// The about window's callbacks.
#ifndef ABOUT_H
#define ABOUT_H

class Fl_Widget;

void show_about(Fl_Widget *);
void about_click(Fl_Widget *);

#endif
