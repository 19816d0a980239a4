// The real message boxes under X: buttons, answers, title, escaping, and
// lines wrapped to the screen. A timer looks at the box once it is shown
// and answers it with a real key press sent by xdotool, or a click on one
// of its buttons, as a user would.
#include <gtest/gtest.h>  // before X11's macros

#include "Fl_Nice.h"
#include "x_click.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seen {
  std::string title;
  std::vector<std::string> buttons;  // visible buttons, left to right
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
  bool buttons_inside = false;  // every button within the box
};

Seen seen;
std::string key_to_send;  // a key for xdotool, "close", or "click " and a button's label


void look_and_answer(void *)
{
  Fl_Window *box = fl_message_icon()->window();
  // Looked at on the tick after the one it was first seen on: the program
  // moves it over the front window once shown, on a quicker timer.
  static bool seen_shown = false;
  if (!box->shown() || !fl_xid(box) || !seen_shown) {
    seen_shown = box->shown() && fl_xid(box);
    Fl::repeat_timeout(0.05, look_and_answer);
    return;
  }
  seen_shown = false;
  seen = Seen();
  seen.title = box->label() ? box->label() : "(null)";
  seen.x = box->x();
  seen.y = box->y();
  seen.w = box->w();
  seen.h = box->h();
  std::vector<std::pair<int, std::string>> buttons;
  Fl_Widget *to_click = nullptr;
  seen.buttons_inside = true;
  for (int i = 0; i < box->children(); i++) {
    Fl_Widget *child = box->child(i);
    if (child == fl_message_icon() || !child->visible() || !child->label()) continue;
    if (dynamic_cast<Fl_Button *>(child)) {
      buttons.emplace_back(child->x(), child->label());
      if (key_to_send == std::string("click ") + child->label()) to_click = child;
      if (child->x() < 0 || child->y() < 0 || child->x() + child->w() > box->w() ||
          child->y() + child->h() > box->h())
        seen.buttons_inside = false;
    } else if (child->label()[0]) {
      seen.text = child->label();
    }
  }
  std::sort(buttons.begin(), buttons.end());
  for (auto &b : buttons) seen.buttons.push_back(b.second);
  if (key_to_send == "close") {
    box->do_callback();  // what a close request from the window frame does
    return;
  }
  if (key_to_send.rfind("click ", 0) == 0) {
    ASSERT_NE(to_click, nullptr) << "no button to " << key_to_send;
    XSync(fl_display, False);
    click(to_click);
    Fl::repeat_timeout(0.5, look_and_answer);
    return;
  }
  XSync(fl_display, False);  // the box must exist on the server before xdotool looks
  std::string command =
      "xdotool key --window " + std::to_string((unsigned long)fl_xid(box)) + " " + key_to_send;
  ASSERT_EQ(system(command.c_str()), 0);
  // On a loaded machine the key can reach the box before it is ready for it:
  // press again while the same box is still up.
  Fl::repeat_timeout(0.5, look_and_answer);
}

// Shows a box through show() and answers it with key; gives show()'s result.
template <class Show> int answering(const std::string &key, Show show)
{
  key_to_send = key;
  Fl::add_timeout(0.05, look_and_answer);
  int result = show();
  Fl::remove_timeout(look_and_answer);
  return result;
}

}  // namespace

TEST(RealDialogs, AskShowsNonOuiAndReturnAnswersYes)
{
  EXPECT_EQ(answering("Return", [] { return fn_ask("Continuer %s?", "vraiment"); }), 1);
  // The toolkit puts the first button on the right, as desktops put "No".
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Oui", "Non"}));
  EXPECT_EQ(seen.title, "");
  EXPECT_EQ(seen.text, "Continuer vraiment?");
}

TEST(RealDialogs, AskAnswersNoToEscapeAndToAClose)
{
  EXPECT_EQ(answering("Escape", [] { return fn_ask("Supprimer?"); }), 0);
  EXPECT_EQ(answering("close", [] { return fn_ask("Supprimer?"); }), 0);
}

TEST(RealDialogs, AskAnswersToAClickOnEachButton)
{
  EXPECT_EQ(answering("click Oui", [] { return fn_ask("Supprimer?"); }), 1);
  EXPECT_EQ(answering("click Non", [] { return fn_ask("Supprimer?"); }), 0);
}

// Going on against a warning: the same buttons in the same order, but a
// hurried Return, Escape and a close request all answer No; only Oui is yes.
TEST(RealDialogs, AskDefaultNoShowsOuiNonAndOnlyOuiAnswersYes)
{
  EXPECT_EQ(answering("Return", [] { return fn_ask_default_no("Continuer %s?", "quand même"); }),
            0);
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Oui", "Non"}));
  EXPECT_EQ(seen.title, "");
  EXPECT_EQ(seen.text, "Continuer quand même?");
  EXPECT_EQ(answering("KP_Enter", [] { return fn_ask_default_no("Continuer?"); }), 0);
  EXPECT_EQ(answering("Escape", [] { return fn_ask_default_no("Continuer?"); }), 0);
  EXPECT_EQ(answering("close", [] { return fn_ask_default_no("Continuer?"); }), 0);
  // Alt+O then Escape: had a shortcut answered yes, Escape would come too late.
  EXPECT_EQ(answering("alt+o Escape", [] { return fn_ask_default_no("Continuer?"); }), 0)
      << "no shortcut answers yes";
  EXPECT_EQ(answering("click Non", [] { return fn_ask_default_no("Continuer?"); }), 0);
  EXPECT_EQ(answering("click Oui", [] { return fn_ask_default_no("Continuer?"); }), 1);
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Oui", "Non"}));
}

TEST(RealDialogs, MessageAndAlertShowOneOkButton)
{
  answering("Return", [] { return fn_message("Fini"); });
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(seen.title, "");
  answering("Return", [] { return fn_alert("Erreur"); });
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"OK"}));
}

TEST(RealDialogs, FileNamesWithSymbolCharactersShowLiterally)
{
  answering("Return", [] { return fn_alert("Le fichier \"%s\"", "/tmp/a@b 100% & c.avi"); });
  // The toolkit shows "@@" as one "@".
  EXPECT_EQ(seen.text, "Le fichier \"/tmp/a@@b 100% & c.avi\"");
}

TEST(RealDialogs, TheBoxStandsOverTheFrontWindow)
{
  Fl_Double_Window window(300, 200, 310, 315, "front");
  window.show();
  while (!fl_xid(&window)) Fl::wait(0.05);
  Fl::check();
  answering("Return", [] { return fn_message("Au centre"); });
  int box_centre_x = seen.x + seen.w / 2, box_centre_y = seen.y + seen.h / 2;
  EXPECT_NEAR(box_centre_x, window.x() + window.w() / 2, 2);
  EXPECT_NEAR(box_centre_y, window.y() + window.h() / 2, 2);
}

namespace {
// The text with every newline taken out: what wrapping must leave alone.
std::string without_newlines(std::string text)
{
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}
}  // namespace

// A 251-byte file name made a box of 2,604 pixels on a screen of 1,024: the
// end of the text and the button were off the screen.
TEST(RealDialogs, ALineWiderThanTheScreenIsWrappedAndTheBoxFits)
{
  const std::string path = "/home/utilisateur/Vidéos/" + std::string(240, 'v') + "@x.avi";
  const std::string text = "Le fichier\n" + path + "\nn'existe pas...";
  answering("Return", [&path] { return fn_alert("Le fichier\n%s\nn'existe pas...", path.c_str()); });
  EXPECT_LE(seen.w, Fl::w()) << "the box is wider than the screen";
  EXPECT_GE(seen.x, Fl::x());
  EXPECT_LE(seen.x + seen.w, Fl::x() + Fl::w());
  EXPECT_LE(seen.y + seen.h, Fl::y() + Fl::h());
  EXPECT_TRUE(seen.buttons_inside);
  EXPECT_EQ(seen.buttons, (std::vector<std::string>{"OK"}));
  // Only newlines are added, the first at the last '/' of the folder; the
  // label doubles the '@'.
  std::string shown = seen.text;
  EXPECT_EQ(shown.rfind("Le fichier\n/home/utilisateur/Vidéos/\nvvv", 0), 0u) << shown;
  EXPECT_GT(std::count(shown.begin(), shown.end(), '\n'), 3);
  const size_t at = shown.find("@@");
  ASSERT_NE(at, std::string::npos);
  shown.erase(at, 1);
  EXPECT_EQ(without_newlines(shown), without_newlines(text));

  // A box that fits keeps its lines as they are.
  answering("Return", [] { return fn_message("Court\n/un/chemin/court"); });
  EXPECT_EQ(seen.text, "Court\n/un/chemin/court");
}

TEST(MessageText, IsCutAt1023BytesNeverInsideACharacter)
{
  char buf[FN_MESSAGE_MAX + 1];
  auto format = [&buf](const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fn_vformat(buf, fmt, ap);
    va_end(ap);
    return std::string(buf);
  };
  std::string exact(1023, 'a');
  EXPECT_EQ(format("%s", exact.c_str()), exact);
  EXPECT_EQ(format("%sb", exact.c_str()), exact);
  // "é" is two bytes: at 1022 it would be cut in half, so it goes whole.
  std::string before(1022, 'a');
  EXPECT_EQ(format("%sé", before.c_str()), before);
  std::string fits(1021, 'a');
  EXPECT_EQ(format("%sé", fits.c_str()), fits + "é");
  // A three-byte "€" that would keep one or two of its bytes goes whole too.
  EXPECT_EQ(format("%s€", std::string(1021, 'a').c_str()), std::string(1021, 'a'));
  EXPECT_EQ(format("%s€", std::string(1020, 'a').c_str()), std::string(1020, 'a') + "€");
}

TEST(MessageText, EscapingDoublesEveryAt)
{
  char out[64];
  fn_escape_symbols(out, sizeof out, "@a@@b@");
  EXPECT_STREQ(out, "@@a@@@@b@@");
  fn_escape_symbols(out, sizeof out, "100% & co");
  EXPECT_STREQ(out, "100% & co");
}

TEST(RealDialogs, OverAWindowAtTheEdgeTheBoxStaysOnTheScreen)
{
  Fl_Double_Window window(-100, 5, 310, 315, "edge");
  window.show();
  while (!fl_xid(&window)) Fl::wait(0.05);
  Fl::check();
  answering("Return", [] {
    return fn_message("Un texte assez long pour que la boîte soit plus large que la fenêtre qui "
                      "est derrière elle");
  });
  EXPECT_GE(seen.x, Fl::x());
  EXPECT_GE(seen.y, Fl::y());
  EXPECT_LE(seen.x + seen.w, Fl::x() + Fl::w());
}
