// The paths the choosers offer: what the fields hold, else the other
// mode's, else those remembered from the last run.
#ifndef REMEMBERED_H
#define REMEMBERED_H

// The remembered paths as loaded at start-up, heap texts (null until then,
// released at exit): the file and folder of split mode, then of join mode.
extern char *cfg_precedent_fichier;
extern char *cfg_precedent_chemin;
extern char *cfg_precedent_fichier2;
extern char *cfg_precedent_chemin2;

// The file and the folder a chooser starts from; never null.
const char *get_precedent_fichier();
const char *get_precedent_chemin();

#endif
