// The command line's division size.
#include "app/size_argument.h"

#include "engine/pieces.h"
#include "engine/translate.h"
#include "engine/units.h"
#include "ui/size.h"

#include <cctype>
#include <cstring>

namespace {

// The text without its blanks, in lower case: "1.38 MO" and "1.38mo" are
// one preset.
std::string folded(const char *text)
{
  std::string out;
  for (const char *c = text; *c; c++) {
    if (isspace((unsigned char)*c)) continue;
    out += (char)tolower((unsigned char)*c);
  }
  return out;
}

struct Unit {
  const char *name;    // folded, read in every language
  const char *shown;   // as the window names it, translated where shown
  double multiplier;
};
const Unit units[] = {
    {"", N_("Octet"), 1},  {"o", N_("Octet"), 1},  {"octet", N_("Octet"), 1}, {"octets", N_("Octet"), 1},
    {"k", N_("Ko"), 1024.0}, {"ko", N_("Ko"), 1024.0}, {"kib", N_("Ko"), 1024.0},
    {"m", N_("Mo"), 1024.0 * 1024}, {"mo", N_("Mo"), 1024.0 * 1024}, {"mib", N_("Mo"), 1024.0 * 1024},
    {"g", N_("Go"), 1024.0 * 1024 * 1024}, {"go", N_("Go"), 1024.0 * 1024 * 1024},
    {"gib", N_("Go"), 1024.0 * 1024 * 1024},
    // The words the window shows in English ("1.38 MB", "650 KB"), so that
    // an English user's size reads too; powers of 1024 as the others.
    {"b", N_("Octet"), 1}, {"byte", N_("Octet"), 1}, {"bytes", N_("Octet"), 1},
    {"kb", N_("Ko"), 1024.0}, {"mb", N_("Mo"), 1024.0 * 1024}, {"gb", N_("Go"), 1024.0 * 1024 * 1024},
};

}  // namespace

SizeArgument parse_size_argument(const char *text)
{
  SizeArgument size;
  const std::string word = folded(text);
  for (const Taille *t = taille; t->label; t++) {
    if (folded(t->label) != word) continue;
    size.valid = true;
    size.bytes = t->octets;
    size.number = t->label;
    return size;
  }

  // The number: digits, with at most one point or comma among them.
  size_t end = 0;
  int digits = 0, separators = 0;
  for (; end < word.size(); end++) {
    const char c = word[end];
    if (c >= '0' && c <= '9')
      digits++;
    else if (c == '.' || c == ',')
      separators++;
    else
      break;
  }
  if (digits == 0 || separators > 1) return size;
  size.number = word.substr(0, end);
  const Unit *unit = nullptr;
  for (const Unit &u : units)
    if (word.compare(end, std::string::npos, u.name) == 0) unit = &u;
  // A byte is not cut: the window takes no decimals in octets either.
  if (!unit || (unit->multiplier == 1 && separators)) return size;
  size.unit = unit->shown;

  std::string number = size.number;
  for (char &c : number)
    if (c == ',') c = '.';
  const double bytes = atof_c(number.c_str()) * unit->multiplier;
  size.valid = true;
  // Past 63 bits: a division larger than any file, which the split
  // reports as such.
  size.bytes = bytes < 9223372036854775808.0 ? (int64_t)bytes : INT64_MAX;
  return size;
}

int64_t size_for_pieces(int64_t length, int pieces)
{
  if (length <= 0 || pieces <= 0) return 0;
  const int64_t size = length / pieces + (length % pieces != 0);
  return piece_count(length, size) == pieces ? size : 0;
}
