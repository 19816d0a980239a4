// The file and folder fields, the size box, and the two small services the
// engine shares with them: exists and octet_to_string.
#include "Fl_Nice.h"
#include "interface.h"
#include "morcel.h"

#include <FL/filename.H>

#include <cstdio>

int exists(const char *path)
{
  // A folder opens for reading on Linux, but it is not a file to work on.
  if (fl_filename_isdir(path)) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  fclose(f);
  return 1;
}

const char *octet_to_string(int64_t n)
{
  static char text[64];
  if (n > 1048576)
    snprintf_c(text, sizeof text, "%.2f Mo", (double)n / 1048576);
  else if (n > 1024)
    snprintf_c(text, sizeof text, "%.2f Ko", (double)n / 1024);
  else
    snprintf_c(text, sizeof text, "%lli Octets", (long long)n);
  return text;
}
