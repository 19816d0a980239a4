// A scripted stand-in for the dialogs: it records every box and chooser
// call and answers from a script, so tests can check each message exactly.
#ifndef FAKE_FL_NICE_H
#define FAKE_FL_NICE_H

#include "Fl_Nice.h"

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fake_nice {

// kind is "ask", "ask_default_no", "message" or "alert"; text is the
// formatted text.
struct Box {
  std::string kind;
  std::string text;
  bool operator==(const Box &o) const { return kind == o.kind && text == o.text; }
};
inline std::ostream &operator<<(std::ostream &os, const Box &b)
{
  return os << b.kind << ": \"" << b.text << "\"";
}

// kind is "open", "save" or "dir".
struct ChooserCall {
  std::string kind;
  std::string title;
  bool patterns_null = true;
  std::vector<std::pair<std::string, std::string>> patterns;  // description, extension
  std::optional<std::string> initial;                         // for "dir": the start folder
};

extern std::vector<Box> boxes;           // every box shown, in order
extern std::deque<int> answers;          // the answers to fn_ask, in order
extern std::function<void(const Box &)> on_box;  // run as each box shows
extern std::vector<ChooserCall> chooser_calls;
extern std::deque<std::optional<std::string>> chooser_results;  // nullopt: cancel

// Forgets everything recorded and scripted.
void reset();

}  // namespace fake_nice

#endif
