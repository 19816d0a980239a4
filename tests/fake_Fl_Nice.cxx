/*
 * Replaces the real dialogs with functions that record each call and answer from queues filled by
 * the test. The question functions store the formatted text, run the on_box hook, then take the
 * next scripted answer, while messages and alerts use up no answer. The choosers share one path
 * that logs the call and then hands out the next scripted result. A listener empties this shared
 * state before each test, so scripts must be set inside the test or its fixture.
 */
#include "fake_Fl_Nice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fake_nice {

std::vector<Box> boxes;
std::deque<int> answers;
std::function<void(const Box &)> on_box;
std::vector<ChooserCall> chooser_calls;
std::deque<std::optional<std::string>> chooser_results;

void reset()
{
  boxes.clear();
  answers.clear();
  on_box = nullptr;
  chooser_calls.clear();
  chooser_results.clear();
}

}  // namespace fake_nice

using namespace fake_nice;

// The box is stored before the hook runs, and the answer is taken after it, so a hook may still
// script the answer to the question it sees. The reference it gets points into boxes and holds
// until the next box is pushed.
static void record(const char *kind, const char *fmt, va_list ap)
{
  char text[FN_MESSAGE_MAX + 1];
  fn_vformat(text, fmt, ap);
  boxes.push_back({kind, text});
  if (on_box) on_box(boxes.back());
}

static int scripted_answer()
{
  // The failure is non-fatal: the code under test goes on with 0, the refusing answer, and the
  // test is still marked failed.
  if (answers.empty()) {
    ADD_FAILURE() << "unscripted question: " << boxes.back();
    return 0;
  }
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

int fn_ask(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  record("ask", fmt, ap);
  va_end(ap);
  return scripted_answer();
}

int fn_ask_default_no(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  record("ask_default_no", fmt, ap);
  va_end(ap);
  return scripted_answer();
}

int fn_message(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  record("message", fmt, ap);
  va_end(ap);
  return 0;
}

int fn_alert(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  record("alert", fmt, ap);
  va_end(ap);
  return 0;
}

// Callers get a pointer into these buffers, so a result lasts until the next successful choice.
// Open and save share the first, folders use the second.
static char szFileName[PATH_MAX];
static char szDirName[PATH_MAX];

static const char *answer_chooser(ChooserCall call, char *buffer)
{
  // Logged before the script is consulted, so an unscripted call is still on record. The argument
  // is moved from here, hence the title below is read back from the log.
  chooser_calls.push_back(std::move(call));
  if (chooser_results.empty()) {
    ADD_FAILURE() << "unscripted chooser: " << chooser_calls.back().title;
    return nullptr;
  }
  std::optional<std::string> result = chooser_results.front();
  chooser_results.pop_front();
  // A path of PATH_MAX characters or more would leave no room for the terminator, so it returns
  // null just as a cancel does.
  if (!result || result->size() >= PATH_MAX) return nullptr;
  strcpy(buffer, result->c_str());
  return buffer;
}

const char *fn_file_chooser_ex(const char *title, FN_PATTERN *patterns, const char *initial,
                               int save)
{
  ChooserCall call;
  call.kind = save ? "save" : "open";
  call.title = title ? title : "";
  // Kept apart from the list, since a null pointer and a list with no entries both leave patterns
  // empty.
  call.patterns_null = patterns == nullptr;
  for (FN_PATTERN *p = patterns; p && p->description; p++)
    call.patterns.emplace_back(p->description, p->extension);
  if (initial) call.initial = initial;
  return answer_chooser(std::move(call), szFileName);
}

const char *fn_file_chooser(const char *title, FN_PATTERN *patterns, const char *initial)
{
  return fn_file_chooser_ex(title, patterns, initial, 0);
}

const char *fn_save_chooser(const char *title, FN_PATTERN *patterns, const char *initial)
{
  return fn_file_chooser_ex(title, patterns, initial, 1);
}

const char *fn_dir_chooser(const char *title, const char *start)
{
  ChooserCall call;
  call.kind = "dir";
  call.title = title ? title : "";
  if (start) call.initial = start;
  return answer_chooser(std::move(call), szDirName);
}

// Every test starts with nothing recorded and nothing scripted.
namespace {
struct ResetEachTest : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override { fake_nice::reset(); }
};
// Runs during static initialization, before any test starts. The listener is never deleted here
// because googletest takes ownership on Append.
const bool reset_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetEachTest);
  return true;
}();
}  // namespace
