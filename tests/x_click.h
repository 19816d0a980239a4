// A click in the middle of a widget with real button events, sent to its
// window only: the pointer is shared with the other tests on the server.
#ifndef X_CLICK_H
#define X_CLICK_H

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

inline void click(Fl_Widget *widget)
{
  Fl_Window *window = widget->window();
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = fl_display;
  e.xbutton.window = fl_xid(window);
  e.xbutton.root = RootWindow(fl_display, fl_screen);
  e.xbutton.time = CurrentTime;
  e.xbutton.x = widget->x() + widget->w() / 2;
  e.xbutton.y = widget->y() + widget->h() / 2;
  e.xbutton.x_root = window->x_root() + e.xbutton.x;
  e.xbutton.y_root = window->y_root() + e.xbutton.y;
  e.xbutton.button = Button1;
  e.xbutton.same_screen = True;
  XSendEvent(fl_display, e.xbutton.window, False, ButtonPressMask, &e);
  e.xbutton.type = ButtonRelease;
  e.xbutton.state = Button1Mask;
  XSendEvent(fl_display, e.xbutton.window, False, ButtonReleaseMask, &e);
  XFlush(fl_display);
}

#endif
