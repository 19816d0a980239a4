// What ties every window the program shows to it on the desktop.
#ifndef ICON_H
#define ICON_H

// The window class and icon of every window shown from now on.
void set_window_identity();

#endif
