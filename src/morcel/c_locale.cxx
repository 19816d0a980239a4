// Numbers in the C locale whatever the desktop's: a French desktop must
// still read "1.38" as 1.38 and print "1.00 Ko" (the GTK chooser may call
// setlocale behind our back).
#include "morcel.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

static locale_t c_numeric()
{
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  return c;
}

double atof_c(const char *text) { return strtod_l(text, nullptr, c_numeric()); }

int snprintf_c(char *buf, unsigned long size, const char *fmt, ...)
{
  locale_t previous = uselocale(c_numeric());
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  uselocale(previous);
  return n;
}
