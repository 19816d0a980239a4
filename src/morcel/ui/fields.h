// The file and folder fields, their browse buttons and the size box.
#ifndef FIELDS_H
#define FIELDS_H

class Fl_Widget;

// Cuts a path to its folder, in place: "" for a bare name, "/" for the root.
void file_to_dir(char *path);
// Puts path in the file field and its folder in the folder field (path is
// changed on the way).
void set_filename(char *path);
// Shows the size of the file at path in the size box, when it opens.
void update_taille_fichier(const char *path);

void btn_browse_file_click(Fl_Widget *);
void btn_browse_dir_click(Fl_Widget *);

#endif
