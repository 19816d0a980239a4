// The real file choosers, GTK's and the toolkit's own (used where GTK
// cannot be loaded): the types each offers, the files each lists under
// them, and the file it gives back. The toolkit's is read from its own
// widgets while it is shown; GTK's, which runs inside the program, through
// GTK's own functions. The first chooser of a process decides which of the
// two it uses: each test runs in a process of its own.
#include <gtest/gtest.h>  // before X11's macros

#include "Fl_Nice.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Seen {
  std::vector<std::string> types;   // the type list, in order
  std::vector<std::string> listed;  // the names the file list shows
};

Seen seen;
std::string title_of_chooser;
std::string name_to_choose;  // "close" and "Annuler" cancel, each its way

// The first widget of type W in a group and its children, depth first.
template <class W> W *find_in(Fl_Group *group)
{
  for (int i = 0; i < group->children(); i++) {
    Fl_Widget *child = group->child(i);
    if (W *found = dynamic_cast<W *>(child)) return found;
    if (Fl_Group *inner = child->as_group())
      if (W *found = find_in<W>(inner)) return found;
  }
  return nullptr;
}

// The first widget labelled label in a group and its children.
Fl_Widget *labelled(Fl_Group *group, const std::string &label)
{
  for (int i = 0; i < group->children(); i++) {
    Fl_Widget *child = group->child(i);
    if (child->label() && label == child->label()) return child;
    if (Fl_Group *inner = child->as_group())
      if (Fl_Widget *found = labelled(inner, label)) return found;
  }
  return nullptr;
}

void look_and_choose(void *)
{
  Fl_Window *chooser = nullptr;
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && title_of_chooser == w->label()) chooser = w;
  Fl_File_Browser *list = chooser ? find_in<Fl_File_Browser>(chooser) : nullptr;
  if (!chooser || !chooser->shown() || !list || list->size() == 0) {
    Fl::repeat_timeout(0.05, look_and_choose);
    return;
  }
  seen = Seen();
  Fl_Choice *types = find_in<Fl_Choice>(chooser);
  for (int i = 0; types && i < types->size(); i++)
    if (types->text(i)) seen.types.push_back(types->text(i));
  int line = 0;
  for (int i = 1; i <= list->size(); i++) {
    seen.listed.push_back(list->text(i));
    if (name_to_choose == list->text(i)) line = i;
  }
  if (name_to_choose == "close") {
    chooser->do_callback();  // what a close request from the window frame does
    return;
  }
  if (!line) {
    Fl_Widget *button = labelled(chooser, name_to_choose);
    if (!button) {
      ADD_FAILURE() << "no line or button " << name_to_choose;
      button = chooser;
    }
    button->do_callback();
    return;
  }
  // A click on the line puts its name in the name field; then OK.
  Fl::e_clicks = 0;
  list->select(line);
  list->do_callback();
  find_in<Fl_Return_Button>(chooser)->do_callback();
}

// Opens the file chooser with these types on folder/initial, and chooses
// the listed name; gives what the chooser gave back, or "(none)".
std::string choosing(const std::string &name, FN_PATTERN *patterns, const std::string &initial)
{
  title_of_chooser = "Choisissez...";
  name_to_choose = name;
  Fl::add_timeout(0.05, look_and_choose);
  const char *chosen = fn_file_chooser(title_of_chooser.c_str(), patterns, initial.c_str());
  Fl::remove_timeout(look_and_choose);
  return chosen ? chosen : "(none)";
}

struct Folder {
  std::string path;
  Folder()
  {
    char name[] = "/tmp/morcelix-choosers-XXXXXX";
    path = mkdtemp(name);
    for (const char *file : {"donnees", "film.avi", "film.avi.m001", "film.avi.m002", "zz.m001"})
      std::ofstream(path + "/" + file) << "bytes";
    mkdir((path + "/un dossier").c_str(), 0755);
  }
  ~Folder() { system(("rm -rf '" + path + "'").c_str()); }
};

std::vector<std::string> files_only(const std::vector<std::string> &listed)
{
  std::vector<std::string> files;
  for (const std::string &name : listed)
    if (name.empty() || name.back() != '/') files.push_back(name);
  return files;
}

}  // namespace

// The type "All Files (*.*)" with the pattern "*" gave "All Files (*.*)(*)",
// whose pattern the toolkit read as "*.*)(*": no file at all was listed.
TEST(ToolkitChooser, ListsEveryFileUnderTheDefaultTypeAndGivesTheChosenOne)
{
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Folder folder;
  EXPECT_EQ(choosing("donnees", nullptr, folder.path + "/film.avi"), folder.path + "/donnees");
  EXPECT_EQ(seen.types, (std::vector<std::string>{"Tous les fichiers (*)", "Filtre personnalisé"}));
  EXPECT_EQ(files_only(seen.listed),
            (std::vector<std::string>{"donnees", "film.avi", "film.avi.m001", "film.avi.m002",
                                      "zz.m001"}));
  EXPECT_NE(std::find(seen.listed.begin(), seen.listed.end(), "un dossier/"), seen.listed.end());
}

TEST(ToolkitChooser, ListsOnlyFirstPiecesUnderTheJoinTypeEachTypeOnce)
{
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Folder folder;
  FN_PATTERN first_pieces[] = {{"Première Division", "m001"}, {nullptr, nullptr}};
  EXPECT_EQ(choosing("zz.m001", first_pieces, folder.path + "/film.avi.m001"),
            folder.path + "/zz.m001");
  EXPECT_EQ(seen.types, (std::vector<std::string>{"Première Division (*.m001)",
                                                  "Tous les fichiers (*)", "Filtre personnalisé"}));
  EXPECT_EQ(files_only(seen.listed), (std::vector<std::string>{"film.avi.m001", "zz.m001"}));
}

// With nothing offered, the chooser opens in the home folder, not in the
// folder the program happens to run in.
TEST(ToolkitChooser, WithNothingOfferedItOpensInTheHomeFolder)
{
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Folder home;
  setenv("HOME", home.path.c_str(), 1);
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(choosing("film.avi", nullptr, ""), home.path + "/film.avi");
  EXPECT_EQ(files_only(seen.listed),
            (std::vector<std::string>{"donnees", "film.avi", "film.avi.m001", "film.avi.m002",
                                      "zz.m001"}));
}

TEST(ToolkitChooser, ItsCancelButtonAndACloseRequestGiveNothing)
{
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Folder folder;
  EXPECT_EQ(choosing("Annuler", nullptr, folder.path + "/film.avi"), "(none)");
  EXPECT_FALSE(seen.listed.empty());
  EXPECT_EQ(choosing("close", nullptr, folder.path + "/film.avi"), "(none)");
}

namespace {

// The few GTK 2 functions the test needs, from the library the toolkit
// loaded for its chooser.
struct GList {
  void *data;
  GList *next, *prev;
};
struct GSList {
  void *data;
  GSList *next;
};
struct GtkFileFilterInfo {
  int contains;  // which of the fields below are set
  const char *filename, *uri, *display_name, *mime_type;
};
enum { GTK_FILE_FILTER_FILENAME = 1 << 0, GTK_FILE_FILTER_DISPLAY_NAME = 1 << 2 };
enum { GTK_RESPONSE_CANCEL = -6, GTK_RESPONSE_ACCEPT = -3 };

struct Gtk {
  GList *(*list_toplevels)();
  const char *(*window_title)(void *);
  int (*visible)(void *);
  GSList *(*list_filters)(void *);
  void *(*current_filter)(void *);
  const char *(*filter_name)(void *);
  int (*filter_takes)(void *, const GtkFileFilterInfo *);
  int (*select_filename)(void *, const char *);
  char *(*current_folder)(void *);
  void (*respond)(void *, int);

  // False until the toolkit has loaded GTK.
  bool load()
  {
    void *gtk = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gtk) return false;
    list_toplevels = (GList * (*)()) dlsym(gtk, "gtk_window_list_toplevels");
    window_title = (const char *(*)(void *))dlsym(gtk, "gtk_window_get_title");
    visible = (int (*)(void *))dlsym(gtk, "gtk_widget_get_mapped");
    list_filters = (GSList * (*)(void *)) dlsym(gtk, "gtk_file_chooser_list_filters");
    current_filter = (void *(*)(void *))dlsym(gtk, "gtk_file_chooser_get_filter");
    filter_name = (const char *(*)(void *))dlsym(gtk, "gtk_file_filter_get_name");
    filter_takes = (int (*)(void *, const GtkFileFilterInfo *))dlsym(gtk, "gtk_file_filter_filter");
    select_filename = (int (*)(void *, const char *))dlsym(gtk, "gtk_file_chooser_select_filename");
    current_folder = (char *(*)(void *))dlsym(gtk, "gtk_file_chooser_get_current_folder");
    respond = (void (*)(void *, int))dlsym(gtk, "gtk_dialog_response");
    return list_toplevels && window_title && visible && list_filters && current_filter &&
           filter_name && filter_takes && select_filename && current_folder && respond;
  }
};

struct GtkSeen {
  std::vector<std::string> types;
  std::string selected_type;
  std::vector<std::string> listed;  // the folder's files that the selected type shows
  std::string folder;               // the folder shown, "(none)" on the recent files
  bool toolkit_chooser = false;     // the toolkit's own chooser came instead
};
GtkSeen gtk_seen;
std::string gtk_folder;
std::vector<std::string> gtk_files;

// Looks at GTK's chooser once it is shown and answers it; true when it did.
bool look_at_gtk()
{
  Gtk gtk;
  void *dialog = nullptr;
  if (gtk.load()) {
    GList *all = gtk.list_toplevels();
    for (GList *l = all; l; l = l->next) {
      const char *title = gtk.window_title(l->data);
      if (title && title_of_chooser == title && gtk.visible(l->data)) dialog = l->data;
    }
  }
  // The toolkit waits for the answer only once the dialog is up: seen on
  // one tick, answered on the next.
  static void *seen_before = nullptr;
  const bool answer_now = dialog && dialog == seen_before;
  seen_before = dialog;
  if (!answer_now) return false;
  seen_before = nullptr;
  gtk_seen = GtkSeen();
  for (GSList *f = gtk.list_filters(dialog); f; f = f->next)
    gtk_seen.types.push_back(gtk.filter_name(f->data));
  void *filter = gtk.current_filter(dialog);
  gtk_seen.selected_type = filter ? gtk.filter_name(filter) : "(none)";
  char *shown = gtk.current_folder(dialog);
  gtk_seen.folder = shown ? shown : "(none)";
  free(shown);
  for (const std::string &name : gtk_files) {
    const std::string path = gtk_folder + "/" + name;
    const GtkFileFilterInfo info{GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME,
                                 path.c_str(), nullptr, name.c_str(), nullptr};
    // Without a type GTK lists every file.
    if (!filter || gtk.filter_takes(filter, &info)) gtk_seen.listed.push_back(name);
  }
  if (name_to_choose.empty()) {
    gtk.respond(dialog, GTK_RESPONSE_CANCEL);
  } else {
    gtk.select_filename(dialog, (gtk_folder + "/" + name_to_choose).c_str());
    gtk.respond(dialog, GTK_RESPONSE_ACCEPT);
  }
  return true;
}

// GTK's loop waits for GTK's own events: the look runs from a GLib timer,
// until the chooser is gone. GTK selects a file once it has read the
// folder, and ignores an answer of Open while nothing is selected: on a
// busy machine the first answer can come too soon, and is given again.
int gtk_tick(void *)
{
  look_at_gtk();
  return 1;
}

// Should the toolkit's own chooser come instead, it is closed at once.
void toolkit_instead(void *)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && title_of_chooser == w->label()) {
      gtk_seen.toolkit_chooser = true;
      w->do_callback();
      return;
    }
  Fl::repeat_timeout(0.05, toolkit_instead);
}

// An X server of the test's own for GTK's chooser: GTK asks the server
// where the pointer is, window by window, and stops the program with an
// X error when one of those windows, another test's, is gone meanwhile.
struct PrivateDisplay {
  pid_t pid = -1;
  PrivateDisplay()
  {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid = fork();
    if (pid == 0) {
      // It goes with the test, however the test ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ends[0]);
      const std::string fd = std::to_string(ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0",
             "1280x1024x24", "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~PrivateDisplay()
  {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

std::string choosing_in_gtk(const std::string &name, FN_PATTERN *patterns, const Folder &folder,
                            const std::string &initial)
{
  Fl::option(Fl::OPTION_FNFC_USES_GTK, true);
  title_of_chooser = "Choisissez dans GTK...";
  name_to_choose = name;
  gtk_folder = folder.path;
  gtk_files = {"donnees", "film.avi", "film.avi.m001", "film.avi.m002", "zz.m001"};
  gtk_seen = GtkSeen();
  // The same GLib that GTK will use, loaded first for its timer.
  void *glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_GLOBAL);
  if (!glib) return "(no GLib)";
  auto timeout_add = (unsigned (*)(unsigned, int (*)(void *), void *))dlsym(glib, "g_timeout_add");
  auto source_remove = (int (*)(unsigned))dlsym(glib, "g_source_remove");
  const unsigned tick = timeout_add(50, gtk_tick, nullptr);
  Fl::add_timeout(0.05, toolkit_instead);
  // An empty initial offers nothing.
  const char *chosen = fn_file_chooser(title_of_chooser.c_str(), patterns,
                                       initial.empty() ? "" : (folder.path + "/" + initial).c_str());
  Fl::remove_timeout(toolkit_instead);
  source_remove(tick);
  return chosen ? chosen : "(none)";
}

}  // namespace

// GTK's list read "All Files (*.*)(*)" then "All Files (*)", and the first,
// selected, pattern "*.*" hid every file without a dot in its name. Every
// name is no type to choose: GTK lists every file.
TEST(GtkChooser, ListsEveryFileWithoutATypeToChoose)
{
  PrivateDisplay display;
  Folder folder;
  EXPECT_EQ(choosing_in_gtk("donnees", nullptr, folder, "film.avi"), folder.path + "/donnees");
  ASSERT_FALSE(gtk_seen.toolkit_chooser) << "GTK 2 cannot be loaded (scripts/setup.sh installs it)";
  EXPECT_EQ(gtk_seen.types, std::vector<std::string>{});
  EXPECT_EQ(gtk_seen.selected_type, "(none)");
  EXPECT_EQ(gtk_seen.listed, gtk_files);
}

TEST(GtkChooser, ShowsTheJoinTypeOnceAndListsOnlyFirstPieces)
{
  PrivateDisplay display;
  Folder folder;
  FN_PATTERN first_pieces[] = {{"Première Division", "m001"}, {nullptr, nullptr}};
  EXPECT_EQ(choosing_in_gtk("zz.m001", first_pieces, folder, "film.avi.m001"),
            folder.path + "/zz.m001");
  ASSERT_FALSE(gtk_seen.toolkit_chooser) << "GTK 2 cannot be loaded (scripts/setup.sh installs it)";
  EXPECT_EQ(gtk_seen.types,
            (std::vector<std::string>{"Première Division (*.m001)", "Tous les fichiers (*)"}));
  EXPECT_EQ(gtk_seen.selected_type, "Première Division (*.m001)");
  EXPECT_EQ(gtk_seen.listed, (std::vector<std::string>{"film.avi.m001", "zz.m001"}));
}

TEST(GtkChooser, ACancelGivesNothing)
{
  PrivateDisplay display;
  Folder folder;
  EXPECT_EQ(choosing_in_gtk("", nullptr, folder, "film.avi"), "(none)");
  EXPECT_FALSE(gtk_seen.toolkit_chooser) << "GTK 2 cannot be loaded (scripts/setup.sh installs it)";
}

// Given no folder, GTK's chooser opens on its recent files, where a path
// typed has no folder to be completed against. Without HOME in the
// environment the chooser still opens in the user's home folder.
TEST(GtkChooser, WithoutHomeInTheEnvironmentItOpensInTheUsersHomeFolder)
{
  PrivateDisplay display;
  Folder folder;
  const struct passwd *user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  unsetenv("HOME");
  EXPECT_EQ(choosing_in_gtk("", nullptr, folder, ""), "(none)");
  ASSERT_FALSE(gtk_seen.toolkit_chooser) << "GTK 2 cannot be loaded (scripts/setup.sh installs it)";
  EXPECT_EQ(gtk_seen.folder, home);
}

// GTK 2's location entry, typed in on the recent files or a search, fails
// one check of its own at every key. That line is kept off the terminal,
// and every other message of GTK still goes there.
TEST(GtkChooser, KeepsOnlyTheLocationEntrysFailedCheckOffTheTerminal)
{
  PrivateDisplay display;
  Folder folder;
  EXPECT_EQ(choosing_in_gtk("", nullptr, folder, "film.avi"), "(none)");
  ASSERT_FALSE(gtk_seen.toolkit_chooser) << "GTK 2 cannot be loaded (scripts/setup.sh installs it)";
  auto g_log = (void (*)(const char *, int, const char *, ...))dlsym(RTLD_DEFAULT, "g_log");
  ASSERT_NE(g_log, nullptr);
  const int critical = 1 << 3;
  const std::string printed_to = folder.path + "/stderr";
  fflush(stderr);
  const int saved = dup(2);
  const int to_file = open(printed_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(to_file, 0);
  dup2(to_file, 2);
  close(to_file);
  g_log("Gtk", critical, "%s",
        "IA__gtk_tree_model_get_iter_first: assertion 'GTK_IS_TREE_MODEL (tree_model)' failed");
  g_log("Gtk", critical, "%s", "IA__gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
  g_log("Gtk", critical, "%s", "gtk_tree_model_get_iter_first: another check failed");
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ostringstream printed;
  printed << std::ifstream(printed_to).rdbuf();
  EXPECT_EQ(printed.str().find("GTK_IS_TREE_MODEL"), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("Gtk-CRITICAL **: "), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("IA__gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed"),
            std::string::npos)
      << printed.str();
  EXPECT_NE(printed.str().find("gtk_tree_model_get_iter_first: another check failed"),
            std::string::npos)
      << printed.str();
}
