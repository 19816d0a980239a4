// Numbers as the program writes and reads them, the same under any
// locale: sizes in octets, Ko and Mo, and the C locale's decimal point.
#ifndef UNITS_H
#define UNITS_H

#include <cstdint>
#include <string>

// A byte count as "1.38 Mo", "650.00 Ko" or "12 Octets"; the text is in a
// buffer that the next call reuses.
const char *octet_to_string(int64_t n);

// Numbers read and written in the C locale whatever the desktop's (the GTK
// chooser may call setlocale behind the program's back).
double atof_c(const char *text);
int snprintf_c(char *buf, unsigned long size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The copy rate, smoothed over the last seconds so that the time left does
// not jump with every block or every stall of the disk. Times in seconds.
struct SpeedMeter {
  // Counting starts from bytes at time t (again after a pause).
  void start(double t, int64_t bytes);
  // The bytes copied by time t; samples closer than SAMPLE to the last one
  // wait for the next.
  void sample(double t, int64_t bytes);
  // Measured long enough (SETTLE) for the time left to mean something.
  bool settled(double t) const { return rate > 0 && t - first >= SETTLE; }

  static constexpr double SAMPLE = 0.25, SMOOTHING = 2.0, SETTLE = 1.0;
  double rate = -1;  // bytes a second; -1 until measured
  double first = -1, last = -1;
  int64_t last_bytes = 0;
};

// The line under the bars: "312.40 Mo sur 1228.80 Mo — 85.3 Mo/s — 12 s
// restantes". The rate is left out while it is not positive, the time left
// while it is not positive or the rate unknown.
std::string progress_speed_text(int64_t copied, int64_t total, double rate, double seconds_left);

// Samples the bytes copied by time t into the meter and gives the line for
// them: the rate once measured, the time left once settled.
std::string speed_line(SpeedMeter &meter, double t, int64_t copied, int64_t total);

#endif
