// The desktop layer: path separator, message boxes and choosers.
// The rest of the program talks to the user only through these functions,
// so another desktop gets its own Fl_Nice.cxx and nothing else changes.
#ifndef FL_NICE_H
#define FL_NICE_H

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <string>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

// The one path separator of this desktop.
#define FN_SEPARATOR '/'

// One file type of a chooser's list; a list ends with a null description.
struct FN_PATTERN {
  const char *description;
  const char *extension;  // without "*.", "*" matches every name
};

// printf-style boxes; the formatted text is cut at FN_MESSAGE_MAX bytes.
int fn_ask(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same question with No as the default button (Return answers No): for
// going on against a warning, where a hurried Return must not write.
int fn_ask_default_no(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int fn_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int fn_alert(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Choosers: a pointer into the chooser's static buffer, or null on cancel,
// failure, or a path that does not fit in PATH_MAX bytes.
const char *fn_file_chooser(const char *title, FN_PATTERN *patterns, const char *initial);
const char *fn_save_chooser(const char *title, FN_PATTERN *patterns, const char *initial);
const char *fn_file_chooser_ex(const char *title, FN_PATTERN *patterns, const char *initial,
                               int save);
const char *fn_dir_chooser(const char *title, const char *start);

// Message text rules shared by every implementation (Fl_Nice_format.cxx).
enum { FN_MESSAGE_MAX = 1023 };
// Formats into buf (FN_MESSAGE_MAX + 1 bytes), cut at FN_MESSAGE_MAX bytes
// but never inside a UTF-8 character.
void fn_vformat(char *buf, const char *fmt, va_list ap);
// Copies text into out (out_size bytes) with every '@' doubled, so that the
// toolkit shows it literally instead of reading a symbol.
void fn_escape_symbols(char *out, size_t out_size, const char *text);
// Breaks every line of text wider than max_width, as width(s, n) measures
// n bytes from s, by inserting newlines and nothing else: after the last
// '/' that fits, else after the last blank (which may be the one just past
// what fits), else after the last whole UTF-8 character that fits. A line
// keeps at least one character.
std::string fn_wrap_lines(const std::string &text, double max_width,
                          double (*width)(const char *s, int n));

#endif
