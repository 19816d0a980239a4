// Message formatting shared by the real dialogs and the tests' stand-in.
#include "Fl_Nice.h"

#include <cstdio>
#include <cstring>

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
