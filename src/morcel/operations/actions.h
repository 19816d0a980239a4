// The action button, and the split and the join as the window runs them:
// the fields and controls read once, the work done by the operations.
#ifndef ACTIONS_H
#define ACTIONS_H

class Fl_Widget;

// Checks the two fields and runs the split or, in join mode, the join.
void btn_split_click(Fl_Widget *);
void diviser();
void rassembler();

#endif
