// Message boxes and choosers for an X11 desktop, through FLTK.
#include "Fl_Nice.h"

#include "morcel/engine/translate.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/filename.H>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Its "*" type is left to the choosers, which name it themselves.
static FN_PATTERN all_files[] = {{N_("Tous les fichiers"), "*"}, {nullptr, nullptr}};

// The chooser results; each stays valid until the next call of its chooser.
static char szFileName[PATH_MAX];
static char szDirName[PATH_MAX];

// Centres the box over the window that was in front when it was asked for,
// where the user is looking, rather than under the mouse. The toolkit sizes
// the box to its text only as it shows it, so the box is moved once shown.
static Fl_Window *box_owner = nullptr;

static void centre_box(void *)
{
  Fl_Window *box = fl_message_icon()->window();
  if (!box->shown()) {
    // Not 0: the toolkit runs expired timers in a loop until none is left.
    Fl::repeat_timeout(0.01, centre_box);
    return;
  }
  int x = Fl::x() + (Fl::w() - box->w()) / 2, y = Fl::y() + (Fl::h() - box->h()) / 2;
  if (box_owner && box_owner->shown()) {
    x = box_owner->x_root() + (box_owner->w() - box->w()) / 2;
    y = box_owner->y_root() + (box_owner->h() - box->h()) / 2;
  }
  // Over a window near the edge, the box still shows whole.
  x = std::max(Fl::x(), std::min(x, Fl::x() + Fl::w() - box->w()));
  y = std::max(Fl::y(), std::min(y, Fl::y() + Fl::h() - box->h()));
  box->position(x, y);
}

static void place_box()
{
  fl_message_hotspot(0);
  Fl_Window *box = fl_message_icon()->window();
  box_owner = Fl::first_window();
  if (box_owner == box) box_owner = nullptr;
  Fl::remove_timeout(centre_box);
  Fl::add_timeout(0.0, centre_box);
}

// What the toolkit's message box puts beside its text: the icon and the
// margins of its layout take 90 pixels; the rest leaves room for a blank
// that ends a wrapped line and for a window frame.
static const int BOX_BESIDE_TEXT = 100;

static double message_width(const char *s, int n) { return fl_width(s, n); }

// A line wider than the screen would put the end of the text and the
// buttons out of reach: it is wrapped to the work area.
static std::string fit_to_screen(const char *text)
{
  fl_open_display();
  fl_font(fl_message_font_, fl_message_size_ < 0 ? FL_NORMAL_SIZE : fl_message_size_);
  return fn_wrap_lines(text, Fl::w() - BOX_BESIDE_TEXT, message_width);
}

// Formats the message, fits it to the screen, makes it safe for a label
// and shows it in the kind of box that show_box opens. Returns what
// show_box returns.
static int show_message(int (*show_box)(const char *text), const char *fmt, va_list ap)
{
  char text[FN_MESSAGE_MAX + 1];
  fn_vformat(text, fmt, ap);
  const std::string fitted = fit_to_screen(text);
  std::vector<char> shown(2 * fitted.size() + 1);
  fn_escape_symbols(shown.data(), shown.size(), fitted.c_str());
  fl_yes = _("Oui");
  fl_no = _("Non");
  fl_ok = _("OK");
  fl_close = _("OK");
  place_box();
  fl_message_title("");
  int answer = show_box(shown.data());
  Fl::remove_timeout(centre_box);  // a box closed before it was centred
  return answer;
}

// The toolkit's second button is the default (Return), its first takes
// Escape; without a first one, Escape and a close request give 0.
static int ask_box(const char *text) { return fl_choice("%s", fl_no, fl_yes, nullptr, text) == 1; }
static int ask_default_no_box(const char *text)
{
  return fl_choice("%s", nullptr, fl_no, fl_yes, text) == 2;
}
static int message_box(const char *text)
{
  fl_message("%s", text);
  return 0;
}
static int alert_box(const char *text)
{
  fl_alert("%s", text);
  return 0;
}

int fn_ask(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int yes = show_message(ask_box, fmt, ap);
  va_end(ap);
  return yes;
}

int fn_ask_default_no(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int yes = show_message(ask_default_no_box, fmt, ap);
  va_end(ap);
  return yes;
}

int fn_message(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  show_message(message_box, fmt, ap);
  va_end(ap);
  return 0;
}

int fn_alert(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  show_message(alert_box, fmt, ap);
  va_end(ap);
  return 0;
}

// Grows a heap text by another; on failure releases it and gives null, so a
// chain of appends stops at its first failure.
static char *m_strcat(char *text, const char *more)
{
  if (!text) return nullptr;
  char *grown = (char *)realloc(text, strlen(text) + strlen(more) + 1);
  if (!grown) {
    free(text);
    return nullptr;
  }
  return strcat(grown, more);
}

// The chooser's type list: one "description \tpattern" line a type. The
// toolkit writes each type as its description followed by the pattern in
// brackets, "Première Division (*.m001)", and reads the pattern back from
// the brackets: the description must not hold it too. The blank ends the
// description. Both choosers add a type for every name of their own
// ("Tous les fichiers (*)"), so a pattern "*" is left to them.
static char *filter_text(const FN_PATTERN *patterns)
{
  char *filter = strdup("");
  for (const FN_PATTERN *p = patterns; p && p->description; p++) {
    if (strcmp(p->extension, "*") == 0) continue;
    filter = m_strcat(filter, p->description);
    filter = m_strcat(filter, " \t*.");
    filter = m_strcat(filter, p->extension);
    filter = m_strcat(filter, "\n");
  }
  return filter;
}

// The toolkit's own chooser, used where GTK cannot be loaded, speaks
// English unless told: it is given the program's language. GTK's speaks the
// desktop's. Its labels are taken when a chooser is made.
static void toolkit_chooser_labels()
{
  fl_ok = _("OK");
  fl_cancel = _("Annuler");
  Fl_File_Chooser::add_favorites_label = _("Ajouter aux favoris");
  Fl_File_Chooser::all_files_label = _("Tous les fichiers (*)");
  Fl_File_Chooser::custom_filter_label = _("Filtre personnalisé");
  Fl_File_Chooser::existing_file_label = _("Veuillez choisir un fichier existant...");
  Fl_File_Chooser::favorites_label = _("Favoris");
  Fl_File_Chooser::filename_label = _("Fichier:");
  Fl_File_Chooser::filesystems_label = _("Systèmes de fichiers");
  Fl_File_Chooser::manage_favorites_label = _("Gérer les favoris");
  Fl_File_Chooser::new_directory_label = _("Nom du nouveau dossier?");
  Fl_File_Chooser::new_directory_tooltip = _("Créer un nouveau dossier.");
  Fl_File_Chooser::preview_label = _("Aperçu");
  Fl_File_Chooser::save_label = _("Enregistrer");
  Fl_File_Chooser::show_label = _("Types:");
  Fl_File_Chooser::hidden_label = _("Afficher les fichiers cachés");
}

// GLib's log handler and the level of GTK's failed checks, as GLib
// declares them.
typedef void (*GLogFunc)(const char *domain, int level, const char *message, void *data);
static const int G_LOG_LEVEL_CRITICAL = 1 << 3;
static GLogFunc glib_default_log = nullptr;

// GTK 2's location entry completes a typed path against the folder shown.
// On its list of recent files there is none, and every key typed there
// makes GTK check a completion list that does not exist: the path is still
// taken, but each key prints this Gtk-CRITICAL line on the terminal. The
// user goes to that list himself (its place "Recently Used"), so no way of
// setting up the chooser avoids it: exactly that line is dropped, and every
// other message goes on to GLib's own handler.
static void gtk_log(const char *domain, int level, const char *message, void *data)
{
  static const char failed_check[] =
      "gtk_tree_model_get_iter_first: assertion 'GTK_IS_TREE_MODEL (tree_model)' failed";
  if (message && (strcmp(message, failed_check) == 0 ||
                  (strncmp(message, "IA__", 4) == 0 && strcmp(message + 4, failed_check) == 0)))
    return;
  glib_default_log(domain, level, message, data);
}

// Sets gtk_log up once. The toolkit loads GTK, and GLib with it, for its
// first chooser; loaded here first, GLib is the same library that GTK then
// uses, so the handler holds for GTK too. Where GLib is missing there is no
// GTK either.
static void quiet_gtk_completion()
{
  static bool done = false;
  if (done) return;
  done = true;
  void *glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!glib) glib = dlopen("libglib-2.0.so.0", RTLD_LAZY);
  if (!glib) return;
  auto set_handler = (unsigned (*)(const char *, int, GLogFunc, void *))dlsym(glib, "g_log_set_handler");
  glib_default_log = (GLogFunc)dlsym(glib, "g_log_default_handler");
  if (set_handler && glib_default_log) set_handler("Gtk", G_LOG_LEVEL_CRITICAL, gtk_log, nullptr);
}

// GTK's chooser adds the file or folder taken to the desktop's list of
// recent files, in the user's data folder ($XDG_DATA_HOME, or
// ~/.local/share, as GLib finds it). GTK 2 does not make that folder where
// it is missing, as the desktop's rules ask of whoever writes there first,
// and prints two Gtk-WARNING lines instead: the folder is made for it, for
// the user only.
static void make_recent_files_folder()
{
  std::string folder;
  const char *data = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  if (data && data[0]) {
    folder = data;
  } else if (home && home[0]) {
    // Under the home folder only: a home that does not exist is not made.
    struct stat st;
    if (stat(home, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    folder = std::string(home) + "/.local/share";
  } else {
    return;
  }
  for (size_t end = 1; end <= folder.size(); end++)
    if (end == folder.size() || folder[end] == '/') mkdir(folder.substr(0, end).c_str(), 0700);
}

// What GTK's chooser needs before it is shown, where the toolkit uses it.
static void prepare_gtk_chooser()
{
  if (!Fl::option(Fl::OPTION_FNFC_USES_GTK)) return;
  quiet_gtk_completion();
  make_recent_files_folder();
}

// GTK's chooser leaves its window to GTK, which writes the requests that
// hide and destroy it to its own connection to the X server. The toolkit
// hands them on while the chooser runs, but now and then (on a loaded
// machine) the last of them stay unsent once it returns: the window stays
// on the screen, dead, until GTK runs again at the next chooser. Made
// before the chooser, so that it goes after it: its destruction is then
// sent too. Without GTK loaded (the toolkit's own chooser) it does nothing.
struct GtkRequestsSent {
  GtkRequestsSent() = default;
  GtkRequestsSent(const GtkRequestsSent &) = delete;
  GtkRequestsSent &operator=(const GtkRequestsSent &) = delete;
  ~GtkRequestsSent()
  {
    void *gdk = dlopen("libgdk-x11-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gdk) return;
    auto flush = (void (*)())dlsym(gdk, "gdk_flush");
    if (flush) flush();
    dlclose(gdk);
  }
};

// The user's home folder into folder (PATH_MAX bytes): $HOME, or without
// it the system's entry for the user. False when neither gives one.
static bool home_folder(char *folder)
{
  const char *home = getenv("HOME");
  if (!home || !home[0]) {
    const struct passwd *user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || !home[0] || strlen(home) >= PATH_MAX) return false;
  strcpy(folder, home);
  return true;
}

static const char *win_file_chooser(const char *title, FN_PATTERN *patterns, const char *initial,
                                    int save)
{
  char *filter = filter_text(patterns);
  if (!filter) {
    fn_alert(_("Pas assez de mémoire..."));
    return nullptr;
  }
  // The initial file is only an offer: cut it when it does not fit.
  if (initial) {
    strncpy(szFileName, initial, sizeof szFileName - 1);
    szFileName[sizeof szFileName - 1] = '\0';
  }
  char folder[PATH_MAX];
  strcpy(folder, szFileName);
  char *name = strrchr(folder, FN_SEPARATOR);
  if (name) {
    name[name == folder ? 1 : 0] = '\0';
  } else {
    folder[0] = '\0';
  }

  toolkit_chooser_labels();
  const GtkRequestsSent sent;
  Fl_Native_File_Chooser chooser(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                      : Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.options(0);  // no overwrite question, no added extension
  chooser.title(title);
  if (filter[0]) {
    chooser.filter(filter);
    chooser.filter_value(0);
  }
  // With nothing to offer the chooser opens where the user works, the home
  // folder, rather than on a list of recent files, where GTK's chooser has
  // no folder to complete a typed path against.
  if (!folder[0] && !home_folder(folder) && !getcwd(folder, sizeof folder)) strcpy(folder, "/");
  chooser.directory(folder);
  // The whole path: the toolkit's own chooser reads a bare name against the
  // working folder, not against the folder it shows.
  if (szFileName[0]) chooser.preset_file(szFileName);
  free(filter);

  prepare_gtk_chooser();
  if (chooser.show() != 0) return nullptr;
  const char *chosen = chooser.filename();
  if (!chosen || !chosen[0] || strlen(chosen) >= sizeof szFileName) return nullptr;
  // An open chooser accepts an existing file only.
  if (!save && (fl_filename_isdir(chosen) || access(chosen, F_OK) != 0)) return nullptr;
  strcpy(szFileName, chosen);
  return szFileName;
}

const char *fn_file_chooser_ex(const char *title, FN_PATTERN *patterns, const char *initial,
                               int save)
{
  return win_file_chooser(title, patterns ? patterns : all_files, initial, save);
}

const char *fn_file_chooser(const char *title, FN_PATTERN *patterns, const char *initial)
{
  return fn_file_chooser_ex(title, patterns, initial, 0);
}

const char *fn_save_chooser(const char *title, FN_PATTERN *patterns, const char *initial)
{
  return fn_file_chooser_ex(title, patterns, initial, 1);
}

static const char *win_dir_chooser(const char *title, const char *start)
{
  toolkit_chooser_labels();
  const GtkRequestsSent sent;
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  chooser.title(title);
  if (start && start[0]) chooser.directory(start);
  prepare_gtk_chooser();
  if (chooser.show() != 0) return nullptr;
  const char *chosen = chooser.filename();
  if (!chosen || !chosen[0] || strlen(chosen) >= sizeof szDirName) return nullptr;
  strcpy(szDirName, chosen);
  return szDirName;
}

const char *fn_dir_chooser(const char *title, const char *start)
{
  return win_dir_chooser(title, start);
}
