// Morcelix: cuts a file into numbered pieces and joins them back.
#include "Fl_Nice.h"
#include "morcel/app/command_line.h"
#include "morcel/app/language.h"
#include "morcel/app/startup.h"
#include "morcel/engine/translate.h"
#include "morcel/ui/windows.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>

int main(int argc, char **argv)
{
  start_language();
  // Answered on the terminal before anything opens the display: the help,
  // the version, a misuse and the operations of the command line work
  // where there is none.
  const int answered = run_command_line(argc, argv);
  if (answered >= 0) return answered;

  try {
    start_up(argc, argv);
    Fl::visual(FL_DOUBLE | FL_INDEX);
    // The toolkit gets only the program's name: no word of the command line
    // is taken as one of its options.
    char *toolkit_argv[] = {argv[0], nullptr};
    main_window->show(1, toolkit_argv);
    return Fl::run();
  } catch (...) {
    // Start-up, or a callback, could not allocate what it needed. The
    // operations catch their own failures, and remove their files.
  }
  try {
    fn_alert(_("Pas assez de mémoire..."));
  } catch (...) {
    // Not even the box: the status says it.
  }
  return 1;
}
