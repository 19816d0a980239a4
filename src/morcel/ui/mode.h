// The mode switch: split mode or join mode, after the check button.
#ifndef MODE_H
#define MODE_H

class Fl_Widget;

// The field texts of the mode that is not shown, heap copies; null until
// the first mode switch, released at exit.
extern char *precedent_fichier;
extern char *precedent_chemin;

// The check button's callback: swaps the field texts with those of the
// other mode and shows the mode's labels, colours and controls.
void rassembler_click(Fl_Widget *);

#endif
