// Builds the main window and the about window; behaviour lives in morcel.
#include "interface.h"

#include "morcel/engine/translate.h"
#include "morcel/ui/drop_window.h"
#include "morcel/ui/size_input.h"

// Colours of the default colour map that the windows use.
enum {
  // From 56 up, the map is a cube of 5 blues by 5 reds by 8 greens, so an index is 56 + (blue * 5
  // + red) * 8 + green. 215 leaves 159, which is blue 3, red 4, green 7: a light yellow.
  COLOUR_PALE_YELLOW = 215,
  COLOUR_PALE_GREEN = 207,
  COLOUR_DARK_GREY = 40,
  COLOUR_GREY = 29,
  COLOUR_NIGHT_BLUE = 96,
  COLOUR_PLUM = 112,
  COLOUR_VERSION_GREEN = 59,
};

// Widgets made between the window's constructor and end() become its children, placed in window
// coordinates and drawn in creation order. The window owns them: deleting it leaves the fields
// dangling, and a second call points them at the new widgets. The window is returned unshown, with
// no callbacks attached and the choices still empty.
Fl_Double_Window *UserInterface::make_window()
{
  // A file dropped anywhere on the window is taken (drop.cxx).
  // The recovery files' line, under the size group, adds its height to the
  // window: every widget below it moves down by as much.
  const int line = 28;
  // The height comes to 315 + 28 = 343. The button row then starts at 273 + 28 = 301 and ends at
  // 325, which keeps an 18-pixel margin below it.
  Fl_Double_Window *w = new Fl_Drop_Window(310, 315 + line, "Morcelix 3.2");
  w->selection_color(FL_SELECTION_COLOR);
  w->align(FL_ALIGN_CENTER);
  w->when(FL_WHEN_CHANGED);
  // Lets a callback that has only the window find this object again.
  w->user_data((void *)this);

  lbl_titre = new Fl_Box(66, 16, 178, 30, "Morcelix");
  lbl_titre->labeltype(FL_EMBOSSED_LABEL);
  lbl_titre->labelfont(FL_HELVETICA_BOLD);
  lbl_titre->labelsize(24);
  lbl_titre->labelcolor(FL_DARK_BLUE);

  // Starts without text. The size is written later with copy_label, because a label set the plain
  // way is kept by pointer and not copied.
  lbl_taille_fichier = new Fl_Box(154, 55, 105, 15);
  lbl_taille_fichier->labelsize(10);
  lbl_taille_fichier->align(FL_ALIGN_BOTTOM_RIGHT | FL_ALIGN_INSIDE);

  // An Fl_Output cannot be typed in, so the path changes only through code such as set_filename.
  // Its label is drawn outside the field, above it, so the space over y = 71 must stay free.
  input_fichier = new Fl_Output(25, 71, 235, 23, _("Fichier à Diviser:"));
  input_fichier->color(COLOUR_PALE_YELLOW);
  input_fichier->labelfont(FL_HELVETICA_BOLD);
  input_fichier->labelsize(12);
  input_fichier->labelcolor(FL_DARK_BLUE);
  input_fichier->textsize(12);
  input_fichier->align(FL_ALIGN_TOP_LEFT);

  btn_browse_file = new Fl_Button(264, 71, 23, 23, "...");
  btn_browse_file->tooltip(_("Parcourir pour trouver le fichier... Racourcis: CTRL-O"));
  btn_browse_file->box(FL_ROUND_UP_BOX);
  btn_browse_file->shortcut(FL_CTRL + 'o');
  btn_browse_file->labelfont(FL_HELVETICA_BOLD);
  btn_browse_file->labelsize(11);

  input_chemin = new Fl_Output(25, 111, 235, 23, _("Chemin des divisions:"));
  input_chemin->color(COLOUR_PALE_YELLOW);
  input_chemin->labelfont(FL_HELVETICA_BOLD);
  input_chemin->labelsize(12);
  input_chemin->labelcolor(FL_DARK_BLUE);
  input_chemin->textsize(12);
  input_chemin->align(FL_ALIGN_TOP_LEFT);

  btn_browse_dir = new Fl_Button(264, 111, 23, 23, "...");
  btn_browse_dir->tooltip(_("Choisir le répertoire... Racourcis: CTRL-d"));
  btn_browse_dir->box(FL_ROUND_UP_BOX);
  btn_browse_dir->shortcut(FL_CTRL + 'd');
  btn_browse_dir->labelfont(FL_HELVETICA_BOLD);
  btn_browse_dir->labelsize(11);

  // A plain box and not a group: the widgets that appear inside it are children of the window. It
  // must be created before them, or it would be drawn over them.
  Fl_Box *frame = new Fl_Box(25, 152, 260, 70);
  frame->box(FL_ENGRAVED_BOX);

  lbl_taille_division = new Fl_Box(31, 145, 154, 15, _("Taille d'une division:"));
  // The flat box paints a background over the frame's top edge (y = 152, while this label covers
  // 145 to 160), so the title interrupts the engraved line.
  lbl_taille_division->box(FL_FLAT_BOX);
  lbl_taille_division->labelcolor(FL_DARK_BLUE);
  lbl_taille_division->labelfont(FL_HELVETICA_BOLD);
  lbl_taille_division->labelsize(12);
  lbl_taille_division->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);

  radio_predefinie = new Fl_Round_Button(32, 166, 122, 19, _("Taille &prédéfinie:"));
  // A radio button switches off the other radio buttons of its parent. Here the parent is the
  // window, so a third one added anywhere directly in it would join this pair.
  radio_predefinie->type(FL_RADIO_BUTTON);
  radio_predefinie->down_box(FL_ROUND_DOWN_BOX);
  // Sets the starting choice; radio_autre stays off because exactly one of the two should be on.
  radio_predefinie->value(1);
  radio_predefinie->labelsize(12);

  choice_predefinie = new Fl_Choice(156, 166, 121, 21);
  choice_predefinie->color(COLOUR_PALE_GREEN);
  choice_predefinie->box(FL_UP_BOX);
  choice_predefinie->down_box(FL_DOWN_BOX);
  choice_predefinie->labelsize(12);
  choice_predefinie->textsize(12);

  // The letter after '&' is the Alt shortcut. A translation should keep one in each such label,
  // with no letter used twice in the window.
  radio_autre = new Fl_Round_Button(32, 191, 122, 19, _("Autre &Taille:"));
  radio_autre->type(FL_RADIO_BUTTON);
  radio_autre->down_box(FL_ROUND_DOWN_BOX);
  radio_autre->labelsize(12);

  // The field is declared as Fl_Input, so other code sees this widget through the base class.
  input_autre_taille = new Fl_Size_Input(156, 191, 67, 21);
  input_autre_taille->color(COLOUR_PALE_GREEN);
  input_autre_taille->labelsize(12);
  input_autre_taille->textsize(12);

  // Shares the row with the number: 156 + 67 = 223, a gap of 5, then 228 + 49 = 277, the same
  // right edge as choice_predefinie.
  choice_unite = new Fl_Choice(228, 191, 49, 21);
  choice_unite->color(COLOUR_PALE_GREEN);
  choice_unite->down_box(FL_BORDER_BOX);
  choice_unite->labelsize(12);
  choice_unite->textsize(12);

  // The label and the longest choice ("10 % des divisions") fit the width
  // of the size frame side by side only a size smaller than the others.
  lbl_reparation = new Fl_Box(25, 233, 131, 21, _("Fichiers de réparation:"));
  lbl_reparation->labelcolor(FL_DARK_BLUE);
  lbl_reparation->labelsize(11);
  lbl_reparation->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);

  // Ends at 157 + 128 = 285, level with the frame above. This row keeps y = 233; the widgets after
  // it are the ones shifted by line.
  choice_reparation = new Fl_Choice(157, 233, 128, 21);
  choice_reparation->tooltip(_("Des fichiers pour refaire des divisions perdues ou endommagées..."));
  choice_reparation->color(COLOUR_PALE_GREEN);
  choice_reparation->box(FL_UP_BOX);
  choice_reparation->down_box(FL_DOWN_BOX);
  choice_reparation->labelsize(12);
  choice_reparation->textsize(11);

  // On means join, off means split. Setting value() from code does not run the callback, which is
  // why take_file calls rassembler_click itself after changing it.
  check_rassembler = new Fl_Check_Button(25, 233 + line, 260, 30, _("Rassembler des divisions"));
  check_rassembler->tooltip(_("Choisir si l'on doit diviser ou rassembler des fichiers..."));
  check_rassembler->box(FL_ENGRAVED_BOX);
  check_rassembler->down_box(FL_DOWN_BOX);
  check_rassembler->labelsize(12);

  btn_split = new Fl_Button(102, 273 + line, 103, 24, _("&Diviser"));
  btn_split->box(FL_ROUND_UP_BOX);
  btn_split->color(FL_DARK_BLUE);
  btn_split->selection_color(COLOUR_DARK_GREY);
  btn_split->labelfont(FL_HELVETICA_BOLD);
  btn_split->labelsize(12);
  btn_split->labelcolor(FL_BACKGROUND2_COLOR);

  btn_quitter = new Fl_Button(24, 273 + line, 73, 24, _("&Quitter"));
  btn_quitter->tooltip(_("Quitter le logiciel..."));
  btn_quitter->box(FL_ROUND_UP_BOX);
  btn_quitter->labelsize(12);

  btn_about = new Fl_Button(210, 273 + line, 75, 24, _("&A propos"));
  btn_about->tooltip(_("Quelques informations sur le programme..."));
  btn_about->box(FL_ROUND_UP_BOX);
  btn_about->labelfont(FL_HELVETICA_ITALIC);
  btn_about->labelsize(12);

  // Closes the window as the current group. Without this, widgets created next would land in it,
  // and a window created next would become a subwindow.
  w->end();
  return w;
}

// Works like make_window, but keeps only the close button in a field, the other widgets being
// fixed text. The caller shows the window and gives the button its callback.
Fl_Double_Window *UserInterface::make_about()
{
  Fl_Double_Window *w = new Fl_Double_Window(330, 420, _("A propos du logiciel..."));
  w->user_data((void *)this);

  // Holder, years, licence and the absence of warranty: what a notice must
  // carry. It fits the box with the widest common sans font (DejaVu Sans).
  Fl_Box *licence = new Fl_Box(13, 112, 307, 146,
                               _("© 2024-2026 Les développeurs de Morcelix\n\n"
                                 "Ce logiciel libre peut être redistribué et modifié selon les termes "
                                 "de la Licence publique générale GNU, version 3 ou ultérieure "
                                 "(GPL-3.0-or-later).\n\n"
                                 "Il est fourni SANS AUCUNE GARANTIE, pas même de qualité marchande "
                                 "ou d'adéquation à un usage particulier."));
  licence->box(FL_SHADOW_BOX);
  licence->color(FL_BACKGROUND2_COLOR);
  licence->labelsize(11);
  // WRAP breaks the text at the box's width and CLIP cuts what is still too tall, so a longer
  // translation loses its last lines without any error. Check the fit after changing the text or
  // the font size.
  licence->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP);

  btn_fermer = new Fl_Button(117, 383, 95, 23, _("&Fermer"));
  btn_fermer->box(FL_ROUND_UP_BOX);
  btn_fermer->labelsize(12);

  Fl_Box *title = new Fl_Box(96, 11, 138, 25, "Morcelix");
  title->color(COLOUR_GREY);
  title->labeltype(FL_EMBOSSED_LABEL);
  title->labelfont(FL_HELVETICA_BOLD);
  title->labelsize(18);
  title->labelcolor(FL_DARK_BLUE);

  Fl_Box *maker = new Fl_Box(30, 57, 269, 15, _("Réalisé par l'équipe Morcelix"));
  maker->color(COLOUR_GREY);
  maker->labelfont(FL_HELVETICA_BOLD);
  maker->labelsize(12);
  maker->align(FL_ALIGN_INSIDE);

  // The version is also written in the main window's title, in the history text below and in
  // answer_option's --version reply; change them together. In the translated strings it is part of
  // the lookup key, so the catalogues must follow.
  Fl_Box *version = new Fl_Box(132, 35, 65, 15, _("Version 3.2"));
  version->labelcolor(COLOUR_VERSION_GREEN);
  version->labelfont(FL_HELVETICA_BOLD);
  version->labelsize(10);

  Fl_Box *history = new Fl_Box(13, 263, 307, 104,
                               _("Morcelix coupe un fichier en morceaux numérotés (.m001, .m002, ...) "
                                 "pour une clé, des disques ou un courriel, puis le reconstitue "
                                 "octet pour octet.\n\n"
                                 "Cette version 3.2 reprend la précédente et fonctionne sur les "
                                 "bureaux Linux."));
  history->box(FL_RSHADOW_BOX);
  history->color(COLOUR_NIGHT_BLUE);
  history->labelsize(11);
  history->labelcolor(FL_BACKGROUND2_COLOR);
  history->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP | FL_ALIGN_LEFT);

  Fl_Box *blank = new Fl_Box(102, 74, 126, 13, "                       ");
  blank->color(COLOUR_GREY);
  blank->labelsize(10);
  blank->labelcolor(COLOUR_PLUM);
  blank->align(FL_ALIGN_INSIDE);

  // Plain text despite the blue: a box handles no clicks.
  Fl_Box *web = new Fl_Box(54, 89, 222, 13, "https://morcelix.example/");
  web->color(COLOUR_GREY);
  web->labelfont(FL_HELVETICA_BOLD);
  web->labelsize(12);
  web->align(FL_ALIGN_INSIDE);
  web->labelcolor(FL_BLUE);

  // Must be set before the window is shown. While it is open, the program's other windows receive
  // no input.
  w->set_modal();
  w->end();
  return w;
}
