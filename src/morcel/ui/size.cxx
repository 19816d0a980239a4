// The division size: the preset table and the size controls read as bytes.
#include "ui/size.h"

#include "Fl_Nice.h"
#include "engine/translate.h"
#include "engine/units.h"
#include "interface.h"
#include "ui/windows.h"

#include <cstdint>
#include <string>

// Not sorted by size: the order users have always seen in the choice. The
// command line reads these French labels whatever the language; the window
// shows them translated.
const Taille taille[] = {
    {N_("1.38 MO"), 1447034},   {N_("650 ko"), 665600},     {N_("1.44 MO"), 1509949},
    {N_("720 ko"), 737280},     {N_("8 MO"), 8388608},      {N_("64 MO"), 67108864},
    {N_("128 MO"), 134217728},  {N_("256 MO"), 268435456},  {N_("650 MO"), 681574400},
    {nullptr, 0},
};

// The store keeps the chosen item by its French label; the window shows it
// translated.
const Reparation reparation[] = {
    {N_("aucun"), 0, 0},
    {N_("1 division"), 1, 0},
    {N_("2 divisions"), 2, 0},
    // xgettext:no-c-format
    {N_("5 % des divisions"), 0, 5},
    // xgettext:no-c-format
    {N_("10 % des divisions"), 0, 10},
    {nullptr, 0, 0},
};

// What each item of the unit choice ("Mo", "Ko", "Octet") multiplies a
// typed size by.
static const double multiplier[] = {1024.0 * 1024, 1024, 1};
enum { UNITE_OCTET = 2, UNITES = 3 };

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
  // French users write 1,5: the comma is read as the decimal point.
  std::string number = t;
  for (char &c : number) {
    if (u == UNITE_OCTET && (c == '.' || c == ',')) {
      fn_alert(_("Attention, pas de virgule dans les octets..."));
      return 0;
    }
    if (c == ',') c = '.';
    if ((c >= '0' && c <= '9') || c == '.') continue;
    fn_alert(_("Le chiffre \"%s\" est incorrecte...\n"), t);
    return 0;
  }
  if (u < 0 || u >= UNITES) return 0;  // no unit chosen: cannot happen from the window
  if (number.empty()) {
    fn_alert(_("Vous devez indiquer la taille d'une division..."));
    return 0;
  }

  // Only digits and points are left, so strtod reads the same leading
  // decimal number as atof would, in the C locale whatever the desktop's.
  const double v = atof_c(number.c_str());
  const double bytes = v * multiplier[u];
  // Past 63 bits (an overlong text even gives infinity): a division larger
  // than any file, which the split reports as such.
  if (!(bytes < 9223372036854775808.0)) return INT64_MAX;
  const int64_t size = (int64_t)bytes;  // truncated toward zero
  if (size == 0)
    fn_alert(_("La taille \"%s %s\" est trop petite...\nUne division doit faire au moins un octet."),
             t, I->choice_unite->text(u));
  return size;
}
