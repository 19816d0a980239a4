// The main window's drop: welcome when nothing runs and nothing stands over
// the window; the text dropped goes to the taker.
#include "ui/drop_window.h"

#include "ui/windows.h"

#include <FL/Fl.H>

#include <cstring>
#include <string>

void (*Fl_Drop_Window::taker)(const char *text, size_t length) = nullptr;

static std::string dropped_text;

static void take_dropped_text(void *)
{
  const std::string text = dropped_text;
  if (Fl_Drop_Window::taker) Fl_Drop_Window::taker(text.data(), text.size());
}

// A drop is welcome when nothing runs and nothing stands over the window.
static bool drop_welcome(const Fl_Window *window)
{
  return Fl_Drop_Window::taker && !operation_running && (!Fl::modal() || Fl::modal() == window);
}

int Fl_Drop_Window::handle(int event)
{
  switch (event) {
  case FL_DND_ENTER:
  case FL_DND_DRAG:
    // Not passed on: the typed-size field would take the drop as text.
    if (!drop_welcome(this)) return 0;
    Fl::belowmouse(this);  // so that the release comes here
    return 1;
  case FL_DND_LEAVE:
    return 1;
  case FL_DND_RELEASE:
    return drop_welcome(this) ? 1 : 0;
  case FL_PASTE:
    // The dropped data, asked for on the release. It is taken once the
    // source has been told the drop is over: a warning box would keep it
    // waiting.
    if (drop_welcome(this)) {
      dropped_text.assign(Fl::event_text(), strnlen(Fl::event_text(), Fl::event_length()));
      Fl::remove_timeout(take_dropped_text);
      Fl::add_timeout(0.0, take_dropped_text);
    }
    return 1;
  default:
    return Fl_Double_Window::handle(event);
  }
}
