// The real message boxes under X: buttons, answers, title and escaping.
// A timer looks at the box once it is shown and answers it with a real key
// press sent by xdotool, as a user would.
#include <gtest/gtest.h>  // before X11's macros

#include "Fl_Nice.h"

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
};

Seen seen;
std::string key_to_send;

void look_and_answer(void *)
{
  Fl_Window *box = fl_message_icon()->window();
  if (!box->shown() || !fl_xid(box)) {
    Fl::repeat_timeout(0.05, look_and_answer);
    return;
  }
  seen = Seen();
  seen.title = box->label() ? box->label() : "(null)";
  seen.x = box->x();
  seen.y = box->y();
  seen.w = box->w();
  seen.h = box->h();
  std::vector<std::pair<int, std::string>> buttons;
  for (int i = 0; i < box->children(); i++) {
    Fl_Widget *child = box->child(i);
    if (child == fl_message_icon() || !child->visible() || !child->label()) continue;
    if (dynamic_cast<Fl_Button *>(child))
      buttons.emplace_back(child->x(), child->label());
    else if (child->label()[0])
      seen.text = child->label();
  }
  std::sort(buttons.begin(), buttons.end());
  for (auto &b : buttons) seen.buttons.push_back(b.second);
  if (key_to_send == "close") {
    box->do_callback();  // what a close request from the window frame does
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
