// The typed-size field: the toolkit's number field, which also takes a
// comma. The toolkit lets through only the C locale's decimal point, and
// French users type 1,5; get_size reads the comma as the point.
#ifndef SIZE_INPUT_H
#define SIZE_INPUT_H

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

class Fl_Size_Input : public Fl_Input {
public:
  Fl_Size_Input(int x, int y, int w, int h, const char *label = nullptr)
      : Fl_Input(x, y, w, h, label)
  {
    type(FL_FLOAT_INPUT);
  }
  int handle(int event) override
  {
    const bool comma = event == FL_KEYBOARD && Fl::event_length() == 1 &&
                       Fl::event_text()[0] == ',' &&
                       !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META));
    if (!comma) return Fl_Input::handle(event);
    if (readonly()) return 1;
    replace(position(), mark(), ",", 1);
    return 1;
  }
};

#endif
