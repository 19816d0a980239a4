// Numbers in the C locale whatever the desktop's: a French desktop must
// still read "1.38" as 1.38 and print "1.00 Ko" (the GTK chooser may call
// setlocale behind our back), and the sizes as the program writes them.
#include "units.h"

#include "translate.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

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

const char *octet_to_string(int64_t n)
{
  static char text[64];
  if (n > 1048576)
    /* TRANSLATORS: sizes in mebibytes, kibibytes and bytes; the number
       keeps its point in every language. */
    snprintf_c(text, sizeof text, _("%.2f Mo"), (double)n / 1048576);
  else if (n > 1024)
    snprintf_c(text, sizeof text, _("%.2f Ko"), (double)n / 1024);
  else
    snprintf_c(text, sizeof text, ngettext("%lli Octets", "%lli Octets", (unsigned long)n),
               (long long)n);
  return text;
}

void SpeedMeter::start(double t, int64_t bytes)
{
  if (first < 0) first = t;
  last = t;
  last_bytes = bytes;
}

void SpeedMeter::sample(double t, int64_t bytes)
{
  const double dt = t - last;
  if (dt < SAMPLE) return;
  const double instant = (double)(bytes - last_bytes) / dt;
  // Each sample weighs by how long it took, so that the rate follows what
  // the last SMOOTHING seconds did whatever the redraws' rhythm.
  rate = rate < 0 ? instant : rate + (1 - exp(-dt / SMOOTHING)) * (instant - rate);
  last = t;
  last_bytes = bytes;
}

// A rate with the units octet_to_string writes sizes in.
static std::string rate_text(double rate)
{
  char text[64];
  if (rate > 1048576)
    snprintf_c(text, sizeof text, _("%.1f Mo/s"), rate / 1048576);
  else if (rate > 1024)
    snprintf_c(text, sizeof text, _("%.1f Ko/s"), rate / 1024);
  else
    snprintf_c(text, sizeof text, _("%lli Octets/s"), (long long)rate);
  return text;
}

// Whole seconds up: the copy is never over while "0 s" shows.
static std::string time_left_text(double seconds)
{
  static const double MOST = 100 * 3600;  // past this, an hour more or less means little
  if (seconds >= MOST) return _("plus de 99 h restantes");
  const long s = (long)ceil(seconds);
  char text[64];
  if (s < 60)
    snprintf_c(text, sizeof text, ngettext("%li s restante", "%li s restantes", (unsigned long)s), s);
  else if (s < 3600)
    snprintf_c(text, sizeof text, _("%li min %02li s restantes"), s / 60, s % 60);
  else
    snprintf_c(text, sizeof text, _("%li h %02li min restantes"), s / 3600, s % 3600 / 60);
  return text;
}

std::string progress_speed_text(int64_t copied, int64_t total, double rate, double seconds_left)
{
  // octet_to_string gives one buffer for every call: keep the first text.
  const std::string copied_text = octet_to_string(copied);
  char line[160];
  /* TRANSLATORS: the bytes copied so far, and of how many. */
  snprintf_c(line, sizeof line, _("%s sur %s"), copied_text.c_str(), octet_to_string(total));
  std::string text = line;
  if (!(rate > 0)) return text;
  text += " — " + rate_text(rate);
  if (seconds_left > 0) text += " — " + time_left_text(seconds_left);
  return text;
}

std::string speed_line(SpeedMeter &meter, double t, int64_t copied, int64_t total)
{
  if (meter.first < 0)
    meter.start(t, copied);
  else
    meter.sample(t, copied);
  const bool settled = meter.settled(t);
  const double left = settled ? (double)(total - copied) / meter.rate : -1;
  return progress_speed_text(copied, total, settled ? meter.rate : -1, left);
}
