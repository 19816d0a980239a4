// Morcelix: cuts a file into numbered pieces and joins them back.
#include "morcel/arguments.h"
#include "morcel/morcel.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>

int main(int argc, char **argv)
{
  // Answered on the terminal before anything opens the display: they work
  // where there is none.
  const int answered = answer_option(argc, argv, stdout);
  if (answered >= 0) return answered;

  start_up(argc, argv);
  Fl::visual(FL_DOUBLE | FL_INDEX);
  // The toolkit gets only the program's name: no word of the command line
  // is taken as one of its options.
  char *toolkit_argv[] = {argv[0], nullptr};
  main_window->show(1, toolkit_argv);
  return Fl::run();
}
