// Dialogs for the benchmark. Every question is answered yes, except the
// join's offer to delete the pieces: they are kept, so that the join is
// timed alone (as cat is) and its pieces can still be checked. Boxes are
// only recorded; choosers are never reached.
#include "yes_dialogs.h"

#include "Fl_Nice.h"

#include <cstring>

std::vector<std::string> bench_boxes;

static const char *record(const char *kind, const char *fmt, va_list ap)
{
  char text[FN_MESSAGE_MAX + 1];
  fn_vformat(text, fmt, ap);
  bench_boxes.push_back(std::string(kind) + ": " + text);
  return bench_boxes.back().c_str() + strlen(kind) + 2;
}

int fn_ask(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const char *text = record("ask", fmt, ap);
  va_end(ap);
  return strncmp(text, "voulez vous supprimer", 21) != 0;
}

int fn_ask_default_no(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  record("ask", fmt, ap);
  va_end(ap);
  return 1;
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

const char *fn_file_chooser_ex(const char *, FN_PATTERN *, const char *, int) { return nullptr; }
const char *fn_file_chooser(const char *, FN_PATTERN *, const char *) { return nullptr; }
const char *fn_save_chooser(const char *, FN_PATTERN *, const char *) { return nullptr; }
const char *fn_dir_chooser(const char *, const char *) { return nullptr; }
