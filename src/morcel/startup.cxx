// Start-up, the quit callback and the exit handler.
#include "interface.h"
#include "checksum.h"
#include "morcel.h"
#include "run_files.h"
#include "stop.h"

#include <FL/Fl.H>

#include <cstdlib>

UserInterface *I = nullptr;
Fl_Double_Window *main_window = nullptr;
Fl_Double_Window *about = nullptr;

static const char *const unites[] = {"Mo", "Ko", "Octet"};

void center(Fl_Window *w)
{
  w->resize(Fl::x() + (Fl::w() - w->w()) / 2, Fl::y() + (Fl::h() - w->h()) / 2, w->w(), w->h());
}

void start_up(int argc, char **argv)
{
  set_window_identity();
  catch_stop_signals();
  keep_hashing_to_the_end();
  atexit(bye);
  I = new UserInterface();
  main_window = I->make_window();
  center(main_window);
  about = I->make_about();
  I->btn_fermer->callback(about_click);

  for (const Taille *t = taille; t->label; t++) I->choice_predefinie->add(t->label);
  I->choice_predefinie->value(0);
  for (const char *unite : unites) I->choice_unite->add(unite);
  I->choice_unite->value(0);
  I->input_autre_taille->value("1.38");

  I->btn_quitter->callback(btn_quitter_click);
  main_window->callback(btn_quitter_click);
  I->btn_browse_file->callback(btn_browse_file_click);
  I->btn_browse_dir->callback(btn_browse_dir_click);
  I->btn_about->callback(show_about);
  I->btn_split->callback(btn_split_click);
  I->check_rassembler->callback(rassembler_click);

  get_arguments(argc, argv);
  load_config();
}

bool operation_running = false;

void btn_quitter_click(Fl_Widget *)
{
  // Ending the process in the middle of a split or a join would leave a
  // short piece or a short rebuilt file behind.
  if (operation_running) return;
  exit(0);
}

void bye()
{
  static int first_call = 1;
  if (!first_call) return;
  // An exit in the middle of an operation (the toolkit's, when the display
  // is lost) leaves nothing of it, as a stop signal does.
  if (current_run) current_run->discard();
  save_config();
  delete I;
  I = nullptr;
  delete main_window;
  main_window = nullptr;
  delete about;
  about = nullptr;
  free(precedent_chemin);
  free(precedent_fichier);
  precedent_chemin = precedent_fichier = nullptr;
  free(cfg_precedent_chemin);
  free(cfg_precedent_fichier);
  free(cfg_precedent_chemin2);
  free(cfg_precedent_fichier2);
  cfg_precedent_chemin = cfg_precedent_fichier = nullptr;
  cfg_precedent_chemin2 = cfg_precedent_fichier2 = nullptr;
  first_call = 0;
}
