// The division size: the preset table and the size controls read as bytes.
#include "Fl_Nice.h"
#include "interface.h"
#include "morcel.h"

#include <cstdint>

// Not sorted by size: the order users have always seen in the choice.
const Taille taille[] = {
    {"1.38 MO", 1447034},   {"650 ko", 665600},     {"1.44 MO", 1509949},
    {"720 ko", 737280},     {"8 MO", 8388608},      {"64 MO", 67108864},
    {"128 MO", 134217728},  {"256 MO", 268435456},  {"650 MO", 681574400},
    {nullptr, 0},
};

enum { UNITE_MO = 0, UNITE_KO = 1, UNITE_OCTET = 2 };

int64_t get_size()
{
  if (I->radio_predefinie->value()) {
    int i = I->choice_predefinie->value();
    int rows = 0;
    while (taille[rows].label) rows++;
    if (i < 0 || i >= rows) return 0;
    return taille[i].octets;
  }

  const char *t = I->input_autre_taille->value();
  int u = I->choice_unite->value();
  for (const char *p = t; *p; p++) {
    if (u == UNITE_OCTET && *p == '.') {
      fn_alert("Attention, pas de virgule dans les octets...");
      return 0;
    }
    if ((*p >= '0' && *p <= '9') || *p == '.') continue;
    fn_alert("Le chiffre \"%s\" est incorrecte...\n", t);
    return 0;
  }

  // Only digits and points are left, so strtod reads the same leading
  // decimal number as atof would, in the C locale whatever the desktop's.
  double v = atof_c(t);
  double bytes;
  switch (u) {
  case UNITE_MO: bytes = v * 1024 * 1024; break;
  case UNITE_KO: bytes = v * 1024; break;
  case UNITE_OCTET: bytes = v; break;
  default: return 0;
  }
  // Past 63 bits (an overlong text even gives infinity): a division larger
  // than any file, which the split reports as such.
  if (!(bytes < 9223372036854775808.0)) return INT64_MAX;
  return (int64_t)bytes;  // truncated toward zero
}
