// A file dropped on the main window: how a drop's text is read (URIs,
// percent-decoding, the first file of several), what is taken and what is
// refused, and that nothing is taken while an operation runs or a window
// stands over the main one.
#include "fake_Fl_Nice.h"
#include "interface.h"
#include "morcel/app/take_drop.h"
#include "morcel/operations/actions.h"
#include "morcel/ui/drop_window.h"
#include "morcel/ui/mode.h"
#include "morcel/ui/windows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using fake_nice::Box;

namespace {

struct Read {
  std::string text;
  bool file;
  std::string read;
};

std::ostream &operator<<(std::ostream &os, const Read &r) { return os << '"' << r.text << '"'; }

class ReadDrop : public testing::TestWithParam<Read> {};

}  // namespace

TEST_P(ReadDrop, GivesTheFirstLocalFileOrTheEntryRefused)
{
  const Read &r = GetParam();
  const Dropped d = read_drop(r.text.data(), r.text.size());
  EXPECT_EQ(d.file, r.file);
  EXPECT_EQ(d.text, r.read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadDrop,
    testing::Values(
        // As file managers send them: text/uri-list, CRLF after each.
        Read{"file:///home/u/film.avi\r\n", true, "/home/u/film.avi"},
        Read{"file:///home/u/film%20vid%C3%A9o%20%231.avi\r\n", true, "/home/u/film vidéo #1.avi"},
        Read{"file:///a%3Fb%25c%2Fd", true, "/a?b%c/d"},
        Read{"file://localhost/a/b", true, "/a/b"}, Read{"file:/a/b", true, "/a/b"},
        Read{"file:///a/b\n", true, "/a/b"},
        // A query or a fragment is no part of a name.
        Read{"file:///a/b?x=1", true, "/a/b"}, Read{"file:///a/b#part", true, "/a/b"},
        // Careless sources: raw UTF-8, a bare '%'.
        Read{"file:///dépôt/a", true, "/dépôt/a"}, Read{"file:///a%2", true, "/a%2"},
        Read{"file:///100%zz", true, "/100%zz"},
        // Plain paths, as some programs send them, taken as they are.
        Read{"/home/u/film%20x.avi\n", true, "/home/u/film%20x.avi"},
        // The first file of several; comments and blank lines skipped.
        Read{"file:///a\r\nfile:///b\r\n", true, "/a"}, Read{"file:///a\rfile:///b", true, "/a"},
        Read{"# a comment\r\n\r\nfile:///b\r\n", true, "/b"},
        Read{"https://example.org/a\r\nfile:///b\r\n", true, "/b"},
        // No local file: the first entry says what was refused.
        Read{"https://example.org/film.avi\r\n", false, "https://example.org/film.avi"},
        Read{"https://example.org/a\r\nsmb://serveur/b\r\n", false, "https://example.org/a"},
        Read{"file://autre-machine/a/b", false, "file://autre-machine/a/b"},
        Read{"file:///a%00b", false, "file:///a%00b"}, Read{"file:relatif", false, "file:relatif"},
        Read{"file://", false, "file://"}, Read{"trash:///film.avi", false, "trash:///film.avi"},
        Read{"du texte", false, "du texte"}, Read{"", false, ""}, Read{"\r\n\r\n", false, ""},
        Read{"# rien\r\n", false, ""}));

TEST(ReadDrop, ThisMachinesNameIsLocalAndTheLengthAndANulEndTheText)
{
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string uri = std::string("file://") + host + "/a/b";
  EXPECT_EQ(read_drop(uri.data(), uri.size()).text, "/a/b");
  EXPECT_TRUE(read_drop(uri.data(), uri.size()).file);

  const char text[] = "file:///abc";
  EXPECT_EQ(read_drop(text, 9).text, "/a");
  const char with_nul[] = "file:///a\0/trailing";
  EXPECT_EQ(read_drop(with_nul, sizeof with_nul - 1).text, "/a");
}

namespace {

struct DropTest : ::testing::Test {
  TempDir d;
  void SetUp() override
  {
    write_file(d / "film vidéo.avi", std::string(3000, 'f'));
    write_file(d / "vide.bin", "");
    write_file(d / "archive.tar.m001", std::string(100, 'p'));
    shell("mkdir '" + (d / "un dossier") + "'");
    start_program();
  }
  static std::string size_box()
  {
    const char *label = I->lbl_taille_fichier->label();
    return label ? label : "";
  }
  static void drop(const std::string &text) { take_drop(text.data(), text.size()); }
};

Box cannot_open(const std::string &name)
{
  return {"alert", "Erreur, le programme ne peux ouvrir le fichier:\n" + name +
                       "\n(déposé dans la fenêtre...)"};
}

}  // namespace

TEST_F(DropTest, AFileIsChosenForASplitAndAFirstPieceForAJoin)
{
  drop("file://" + d.path + "/film%20vid%C3%A9o.avi\r\n");
  EXPECT_TRUE(fake_nice::boxes.empty());
  EXPECT_EQ(I->check_rassembler->value(), 0);
  EXPECT_EQ(I->input_fichier->value(), d / "film vidéo.avi");
  EXPECT_EQ(I->input_chemin->value(), d.path);
  EXPECT_EQ(size_box(), "2.93 Ko");

  // A first piece: join mode, the split's file kept for the other mode.
  drop("file://" + d.path + "/archive.tar.m001\r\n");
  EXPECT_TRUE(fake_nice::boxes.empty());
  EXPECT_EQ(I->check_rassembler->value(), 1);
  EXPECT_STREQ(I->input_fichier->label(), "Fichier m001:");
  EXPECT_EQ(I->input_fichier->value(), d / "archive.tar.m001");
  EXPECT_EQ(I->input_chemin->value(), d.path);
  EXPECT_FALSE(I->lbl_taille_fichier->visible());
  EXPECT_EQ(std::string(precedent_fichier), d / "film vidéo.avi");

  // Another piece in join mode: no mode switch, so nothing is swapped.
  write_file(d / "autre.m001", "x");
  drop(d / "autre.m001");
  EXPECT_EQ(I->input_fichier->value(), d / "autre.m001");
  EXPECT_EQ(std::string(precedent_fichier), d / "film vidéo.avi");

  // Back to a split: its earlier file comes back for an instant, then the
  // dropped one replaces it; an empty file leaves no size behind.
  drop(d / "vide.bin");
  EXPECT_EQ(I->check_rassembler->value(), 0);
  EXPECT_STREQ(I->input_fichier->label(), "Fichier à diviser:");
  EXPECT_EQ(I->input_fichier->value(), d / "vide.bin");
  EXPECT_EQ(size_box(), "");
  EXPECT_EQ(std::string(precedent_fichier), d / "autre.m001");
  EXPECT_TRUE(fake_nice::boxes.empty());
}

TEST_F(DropTest, WhatIsNoFileThatOpensIsRefusedAndChangesNothing)
{
  drop(d / "film vidéo.avi");
  const struct {
    std::string text;
    Box box;
  } cases[] = {
      {"file://" + d.path + "/absent.avi", cannot_open(d / "absent.avi")},
      {"file://" + d.path + "/un%20dossier\r\n", cannot_open(d / "un dossier")},
      {"file://" + d.path + "/film%20vid%C3%A9o.avi/x", cannot_open(d / "film vidéo.avi/x")},
      {"https://example.org/film.avi\r\n",
       {"alert", "Seul un fichier de cet ordinateur peut être déposé dans la fenêtre, pas:\n"
                 "https://example.org/film.avi"}},
      {"du texte", {"alert", "Seul un fichier de cet ordinateur peut être déposé dans la "
                             "fenêtre, pas:\ndu texte"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    fake_nice::reset();
    drop(c.text);
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{c.box});
    EXPECT_EQ(I->check_rassembler->value(), 0);
    EXPECT_EQ(I->input_fichier->value(), d / "film vidéo.avi");
    EXPECT_EQ(I->input_chemin->value(), d.path);
    EXPECT_EQ(size_box(), "2.93 Ko");
  }
}

namespace {
// The widget that took the last drop's release: the toolkit's loop may
// move the pointer's widget afterwards, as the X server reports where the
// real pointer is.
Fl_Widget *drop_taker = nullptr;

// The toolkit's steps of a drop at (x, y) in the main window, as it takes
// them from the X server; gives whether the window took the drop.
bool toolkit_drop(int x, int y, const std::string &text)
{
  drop_taker = nullptr;
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = main_window->x() + x;
  Fl::e_y_root = main_window->y() + y;
  if (!Fl::handle(FL_DND_ENTER, main_window) || !Fl::handle(FL_DND_DRAG, main_window)) {
    Fl::handle(FL_DND_LEAVE, main_window);
    return false;
  }
  if (!Fl::handle(FL_DND_RELEASE, main_window)) return false;
  // The data comes to the widget that took the release.
  Fl::e_text = (char *)text.c_str();
  Fl::e_length = (int)text.size();
  drop_taker = Fl::belowmouse();
  drop_taker->handle(FL_PASTE);
  // Taken once the toolkit's loop runs again.
  for (int i = 0; i < 5; i++) Fl::check();
  return true;
}
}  // namespace

TEST_F(DropTest, TheWindowTakesADropAnywhereEvenOverTheTypedSizeField)
{
  main_window->show();
  while (!main_window->shown()) Fl::wait(0.05);
  I->input_autre_taille->value("1.38");
  Fl_Widget *field = I->input_autre_taille;
  ASSERT_TRUE(toolkit_drop(field->x() + 5, field->y() + 5, "file://" + d.path + "/film%20vid%C3%A9o.avi"));
  EXPECT_EQ(drop_taker, main_window) << "the window, not the field, takes it";
  EXPECT_STREQ(I->input_autre_taille->value(), "1.38");
  EXPECT_EQ(I->input_fichier->value(), d / "film vidéo.avi");
  EXPECT_TRUE(fake_nice::boxes.empty());
  main_window->hide();
}

TEST_F(DropTest, NothingIsTakenWhileAnOperationRunsOrAWindowStandsOver)
{
  main_window->show();
  while (!main_window->shown()) Fl::wait(0.05);
  const std::string film = "file://" + d.path + "/film%20vid%C3%A9o.avi";

  operation_running = true;  // even with the progress window closed
  EXPECT_FALSE(toolkit_drop(20, 20, film));
  // Data that comes all the same (asked before the operation began).
  Fl::e_text = (char *)film.c_str();
  Fl::e_length = (int)film.size();
  main_window->handle(FL_PASTE);
  for (int i = 0; i < 5; i++) Fl::check();
  operation_running = false;
  EXPECT_STREQ(I->input_fichier->value(), "");

  // The about window is modal, as every box is.
  about->show();
  while (!about->shown()) Fl::wait(0.05);
  EXPECT_FALSE(toolkit_drop(20, 20, film));
  about->hide();
  EXPECT_STREQ(I->input_fichier->value(), "");
  EXPECT_TRUE(fake_nice::boxes.empty());

  EXPECT_TRUE(toolkit_drop(20, 20, film));
  EXPECT_EQ(I->input_fichier->value(), d / "film vidéo.avi");
  main_window->hide();
}
