// The widgets of the main window and of the about window.
#ifndef INTERFACE_H
#define INTERFACE_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>

// A plain holder of the widget pointers that the callbacks reach.
class UserInterface {
public:
  Fl_Double_Window *make_window();
  Fl_Double_Window *make_about();

  Fl_Box *lbl_titre;
  Fl_Box *lbl_taille_fichier;
  Fl_Output *input_fichier;
  Fl_Button *btn_browse_file;
  Fl_Output *input_chemin;
  Fl_Button *btn_browse_dir;
  Fl_Box *lbl_taille_division;
  Fl_Round_Button *radio_predefinie;
  Fl_Choice *choice_predefinie;
  Fl_Round_Button *radio_autre;
  Fl_Input *input_autre_taille;
  Fl_Choice *choice_unite;
  Fl_Check_Button *check_rassembler;
  Fl_Button *btn_split;
  Fl_Button *btn_quitter;
  Fl_Button *btn_about;
  Fl_Button *btn_fermer;
  Fl_Box *lbl_reparation;
  Fl_Choice *choice_reparation;
};

#endif
