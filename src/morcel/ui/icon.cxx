// What ties every window the program shows (the main, about and progress
// windows and the message boxes) to its desktop entry: the window class and
// the icon. The icon's pixels are built in, so no file is needed at run time.
#include "ui/icon.h"

#include "ui/icon_data.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

void set_window_identity()
{
  // The toolkit names every window's class "FLTK" unless told otherwise; a
  // desktop finds the entry morcelix.desktop (and groups the windows under
  // its launcher) by the class "morcelix".
  Fl_Window::default_xclass("morcelix");

  // Every size the window manager may pick from; the toolkit keeps copies.
  const Fl_RGB_Image icon_16(morcelix_icon_16, 16, 16, 4);
  const Fl_RGB_Image icon_32(morcelix_icon_32, 32, 32, 4);
  const Fl_RGB_Image icon_48(morcelix_icon_48, 48, 48, 4);
  const Fl_RGB_Image icon_64(morcelix_icon_64, 64, 64, 4);
  const Fl_RGB_Image *icons[] = {&icon_16, &icon_32, &icon_48, &icon_64};
  Fl_Window::default_icons(icons, 4);
}
