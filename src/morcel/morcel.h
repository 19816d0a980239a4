// What the parts of the program share: the globals and the operations that
// one file offers to the others.
#ifndef MORCEL_H
#define MORCEL_H

#include <cstddef>
#include <cstdint>

class Fl_Double_Window;
class Fl_Widget;
class Fl_Window;
class UserInterface;

// Widgets and windows (startup.cxx).
extern UserInterface *I;
extern Fl_Double_Window *main_window;
extern Fl_Double_Window *about;

// Field texts of the mode that is not shown (mode.cxx); null until the
// first mode switch.
extern char *precedent_fichier;
extern char *precedent_chemin;

// Remembered paths as loaded at start-up (config.cxx); null until loaded.
extern char *cfg_precedent_fichier;
extern char *cfg_precedent_chemin;
extern char *cfg_precedent_fichier2;
extern char *cfg_precedent_chemin2;

// Division size (size.cxx). Sizes are 64-bit: files of any size.
struct Taille {
  const char *label;
  int64_t octets;
};
extern const Taille taille[];
int64_t get_size();

// Split and join (split.cxx, join.cxx). operation_running is true while
// one runs: the main window takes input again once the user has closed the
// progress window, and nothing may start or quit inside the operation.
extern bool operation_running;
void btn_split_click(Fl_Widget *);
void diviser();
void rassembler();

// Mode switch (mode.cxx).
void rassembler_click(Fl_Widget *);

// File and folder fields (fields.cxx). exists: the path can be opened for
// reading as a regular file (never a folder, a named pipe or a device).
int exists(const char *path);
void file_to_dir(char *path);
void set_filename(char *path);
const char *octet_to_string(int64_t n);
void update_taille_fichier(const char *path);
void btn_browse_file_click(Fl_Widget *);
void btn_browse_dir_click(Fl_Widget *);

// About window (about.cxx).
void show_about(Fl_Widget *);
void about_click(Fl_Widget *);

// Remembered paths (config.cxx).
void load_config();
void save_config();
const char *get_precedent_fichier();
const char *get_precedent_chemin();

// The store's file (store_check.cxx). The toolkit's reader crashes or
// stalls on some files, so the store is opened only when store_ready says
// so: it moves a file the toolkit could not read to the store's name plus
// ".bak" first (".bak.1", ".bak.2"... when taken: earlier backups stay),
// and is false when that fails. store_folder is the folder
// to give the toolkit, store_path the file in it; store_text_readable
// tells whether the toolkit reads these bytes safely.
const char *store_folder();
const char *store_path();
bool store_text_readable(const char *text, size_t size);
bool store_ready();

// Command-line file (arguments.cxx).
void get_arguments(int argc, char **argv);

// Start-up and exit (startup.cxx). start_up builds and fills the windows,
// wires the callbacks and takes the command line; main shows and runs.
void start_up(int argc, char **argv);
void center(Fl_Window *w);
void btn_quitter_click(Fl_Widget *);
void bye();

// The window class and icon of every window shown from now on (icon.cxx).
void set_window_identity();

// Numbers read and written the same under any locale (c_locale.cxx).
double atof_c(const char *text);
int snprintf_c(char *buf, unsigned long size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

#endif
