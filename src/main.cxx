// Morcelix: cuts a file into numbered pieces and joins them back.
#include "morcel/morcel.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char **argv)
{
  start_up(argc, argv);
  Fl::visual(FL_DOUBLE | FL_INDEX);
  // The toolkit gets only the program's name: no word of the command line
  // is taken as one of its options.
  char *toolkit_argv[] = {argv[0], nullptr};
  main_window->show(1, toolkit_argv);
  return Fl::run();
}
