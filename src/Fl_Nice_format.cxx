// Message formatting shared by the real dialogs and the tests' stand-in.
#include "Fl_Nice.h"

#include <cstdio>
#include <cstring>
#include <string>

// Length of the longest prefix of text[0..len) that ends on a whole UTF-8
// character.
static size_t utf8_whole_prefix(const char *text, size_t len)
{
  size_t start = len;
  // Walk back over at most three continuation bytes to the last lead byte.
  while (start > 0 && len - start < 4 && (text[start - 1] & 0xC0) == 0x80) start--;
  if (start == 0) return len;
  unsigned char lead = (unsigned char)text[start - 1];
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t have = len - (start - 1);
  return have < need ? start - 1 : len;
}

void fn_vformat(char *buf, const char *fmt, va_list ap)
{
  int n = vsnprintf(buf, FN_MESSAGE_MAX + 1, fmt, ap);
  if (n < 0) {
    buf[0] = '\0';
    return;
  }
  if ((size_t)n > FN_MESSAGE_MAX) buf[utf8_whole_prefix(buf, FN_MESSAGE_MAX)] = '\0';
}

void fn_escape_symbols(char *out, size_t out_size, const char *text)
{
  size_t o = 0;
  for (const char *p = text; *p && o + 1 < out_size; p++) {
    if (*p == '@') {
      if (o + 2 >= out_size) break;
      out[o++] = '@';
    }
    out[o++] = *p;
  }
  if (out_size) out[o] = '\0';
}

// The index just past the UTF-8 character at i, never past end.
static size_t next_character(const std::string &text, size_t i, size_t end)
{
  i++;
  while (i < end && ((unsigned char)text[i] & 0xC0) == 0x80) i++;
  return i;
}

// Appends the line text[start, end) to out, broken where it is too wide.
static void wrap_line(const std::string &text, size_t start, size_t end, double max_width,
                      double (*width)(const char *, int), std::string &out)
{
  size_t pos = start;
  while (pos < end && width(text.data() + pos, (int)(end - pos)) > max_width) {
    // The longest run of whole characters that fits, one at least.
    size_t fit = next_character(text, pos, end);
    while (fit < end) {
      const size_t next = next_character(text, fit, end);
      if (width(text.data() + pos, (int)(next - pos)) > max_width) break;
      fit = next;
    }
    if (fit >= end) break;  // a width that does not add up: leave the rest
    // A blank just past the run may end the line too: it shows nothing.
    const std::string run = text.substr(pos, fit - pos + (text[fit] == ' ' ? 1 : 0));
    const size_t slash = run.rfind('/'), blank = run.rfind(' ');
    size_t cut = fit;
    if (slash != std::string::npos)
      cut = pos + slash + 1;
    else if (blank != std::string::npos)
      cut = pos + blank + 1;
    out.append(text, pos, cut - pos);
    out += '\n';
    pos = cut;
  }
  out.append(text, pos, end - pos);
}

std::string fn_wrap_lines(const std::string &text, double max_width,
                          double (*width)(const char *s, int n))
{
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    wrap_line(text, start, end, max_width, width, out);
    if (end == text.size()) return out;
    out += '\n';
    start = end + 1;
  }
}
