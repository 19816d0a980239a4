// Start-up, the quit callback and the exit handler.
#include "app/startup.h"

#include "app/arguments.h"
#include "app/config.h"
#include "app/take_drop.h"
#include "engine/checksum.h"
#include "engine/run_files.h"
#include "engine/translate.h"
#include "interface.h"
#include "operations/actions.h"
#include "operations/stop.h"
#include "ui/about.h"
#include "ui/drop_window.h"
#include "ui/fields.h"
#include "ui/icon.h"
#include "ui/mode.h"
#include "ui/remembered.h"
#include "ui/size.h"
#include "ui/windows.h"

#include <FL/Fl.H>

#include <cstdlib>

// The unit choice's items, in the order size.cxx multiplies by.
static const char *const unites[] = {N_("Mo"), N_("Ko"), N_("Octet")};

void start_up(int argc, char **argv)
{
  set_window_identity();
  catch_stop_signals();
  keep_hashing_to_the_end();
  atexit(bye);
  I = new UserInterface();
  Fl_Drop_Window::taker = take_drop;
  main_window = I->make_window();
  center(main_window);
  about = I->make_about();
  I->btn_fermer->callback(about_click);

  for (const Taille *t = taille; t->label; t++) I->choice_predefinie->add(_(t->label));
  I->choice_predefinie->value(0);
  for (const char *unite : unites) I->choice_unite->add(_(unite));
  I->choice_unite->value(0);
  I->input_autre_taille->value("1.38");
  for (const Reparation *r = reparation; r->label; r++) I->choice_reparation->add(_(r->label));
  I->choice_reparation->value(0);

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
