// The division size: presets, typed sizes in each unit with a point or a
// comma, the refusals, the warnings for a size of no byte, 64-bit results,
// the same reading under a desktop locale with a comma, and the field that
// takes a typed comma.
#include "engine_support.h"

#include <FL/x.H>

#include <clocale>
#include <cstdint>

using namespace engine;

namespace {

struct Typed {
  std::string text;
  int unite;
  int64_t size;
  std::vector<Box> boxes;
};

std::ostream &operator<<(std::ostream &os, const Typed &t)
{
  std::string shown = t.text.size() > 20 ? t.text.substr(0, 20) + "..." : t.text;
  return os << '"' << shown << "\" unit " << t.unite;
}

const Box figure(const std::string &text)
{
  return alert("Le chiffre \"" + text + "\" est incorrecte...\n");
}
const Box no_point = alert("Attention, pas de virgule dans les octets...");
const Box no_size = alert("Vous devez indiquer la taille d'une division...");
const Box too_small(const std::string &typed)
{
  return alert("La taille \"" + typed + "\" est trop petite...\nUne division doit faire au moins "
               "un octet.");
}

class TypedSize : public testing::TestWithParam<Typed> {};

}  // namespace

TEST_P(TypedSize, GivesItsBytesOrItsWarning)
{
  start_program();
  const Typed &t = GetParam();
  use_typed_size(t.text, t.unite);
  EXPECT_EQ(get_size(), t.size);
  EXPECT_EQ(fake_nice::boxes, t.boxes);
  EXPECT_STREQ(I->input_autre_taille->value(), t.text.c_str()) << "the field is never corrected";
  EXPECT_EQ(I->choice_unite->value(), t.unite);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedSize,
    testing::Values(
        // Truncated toward zero, never rounded.
        Typed{"1.38", MO, 1447034, {}}, Typed{"1.5", KO, 1536, {}},
        Typed{"1000", OCTET, 1000, {}}, Typed{"0.5", KO, 512, {}},
        Typed{"0.0001", MO, 104, {}}, Typed{"1", OCTET, 1, {}}, Typed{"007", OCTET, 7, {}},
        // atof's prefix: the text from the second point on is ignored.
        Typed{"1.2.3", KO, 1228, {}}, Typed{"4096", MO, 4294967296, {}},
        // A comma is the decimal point, as French users write it.
        Typed{"1,5", MO, 1572864, {}}, Typed{"1,38", MO, 1447034, {}},
        Typed{"12,5", MO, 13107200, {}}, Typed{"12,5", KO, 12800, {}},
        Typed{",5", KO, 512, {}}, Typed{"1,2,3", KO, 1228, {}}, Typed{"1,2.3", KO, 1228, {}},
        Typed{"0,0001", MO, 104, {}},
        // Nothing to split: said, never silence.
        Typed{"", MO, 0, {no_size}}, Typed{"", OCTET, 0, {no_size}},
        Typed{"0", KO, 0, {too_small("0 Ko")}}, Typed{".", MO, 0, {too_small(". Mo")}},
        Typed{",", KO, 0, {too_small(", Ko")}}, Typed{"0", OCTET, 0, {too_small("0 Octet")}},
        Typed{"0.0000001", MO, 0, {too_small("0.0000001 Mo")}},
        Typed{"0,0000001", MO, 0, {too_small("0,0000001 Mo")}},
        Typed{"0.0009", KO, 0, {too_small("0.0009 Ko")}},
        // Past 32 bits is a size like any other now.
        Typed{"2048", MO, 2147483648, {}},
        // The largest size below 2^63 that a Mo count gives, then 2^63 and
        // past it: the largest value, a division larger than any file.
        Typed{"8796093022207", MO, INT64_C(9223372036853727232), {}},
        Typed{"8796093022208", MO, INT64_MAX, {}},
        Typed{"9223372036854775807", OCTET, INT64_MAX, {}},
        Typed{std::string(400, '9'), OCTET, INT64_MAX, {}},
        // The first character that fails decides the warning.
        Typed{"12,5", OCTET, 0, {no_point}}, Typed{"1,x", OCTET, 0, {no_point}},
        Typed{"x,5", OCTET, 0, {figure("x,5")}}, Typed{"1,5e", MO, 0, {figure("1,5e")}},
        Typed{"1 5", MO, 0, {figure("1 5")}}, Typed{"1e3", MO, 0, {figure("1e3")}},
        Typed{"-5", KO, 0, {figure("-5")}}, Typed{"+5", KO, 0, {figure("+5")}},
        Typed{" 5", MO, 0, {figure(" 5")}}, Typed{"5 ", MO, 0, {figure("5 ")}},
        Typed{"1.5é", MO, 0, {figure("1.5é")}}, Typed{"1.5", OCTET, 0, {no_point}},
        Typed{"1.x", OCTET, 0, {no_point}}, Typed{"x.5", OCTET, 0, {figure("x.5")}},
        Typed{"inf", MO, 0, {figure("inf")}}, Typed{"0x10", OCTET, 0, {figure("0x10")}}));

TEST(PresetSize, EachRowGivesItsBytesWhateverTheTypedField)
{
  start_program();
  const int64_t rows[] = {1447034,  665600,    1509949,   737280,   8388608,
                          67108864, 134217728, 268435456, 681574400};
  for (int i = 0; i < 9; i++) {
    use_typed_size("12,5", OCTET);  // invalid, and never looked at
    use_preset(i);
    EXPECT_EQ(get_size(), rows[i]) << "row " << i;
  }
  EXPECT_TRUE(fake_nice::boxes.empty());
}

TEST(PresetSize, NoSelectionGivesZeroSilently)
{
  start_program();
  use_preset(0);
  I->choice_predefinie->value((const Fl_Menu_Item *)nullptr);
  ASSERT_EQ(I->choice_predefinie->value(), -1);
  EXPECT_EQ(get_size(), 0);
  EXPECT_TRUE(fake_nice::boxes.empty());
}

TEST(TypedSizeUnit, NoUnitSelectedGivesZeroSilently)
{
  start_program();
  use_typed_size("10", MO);
  I->choice_unite->value((const Fl_Menu_Item *)nullptr);
  ASSERT_EQ(I->choice_unite->value(), -1);
  EXPECT_EQ(get_size(), 0);
  EXPECT_TRUE(fake_nice::boxes.empty());
}

TEST(TypedSizeUnit, StartUpFillsTheTypedFieldWithTheFirstPresetsSize)
{
  start_program();
  I->radio_predefinie->value(0);
  EXPECT_EQ(get_size(), taille[0].octets);
}

// A desktop whose decimal point is a comma (as a French one) must not
// change how "1.38" reads: the locale is built on the spot, with only its
// number rules.
TEST(TypedSizeUnit, ReadsThePointTheSameUnderACommaLocale)
{
  TempDir dir;
  if (!use_comma_locale(dir)) SKIP_UNLESS_CI("cannot build a test locale");
  ASSERT_EQ(atof("1.38"), 1.0) << "the locale reads a comma";

  start_program();
  use_typed_size("1.38", MO);
  EXPECT_EQ(get_size(), 1447034);
  use_typed_size("1.5", KO);
  EXPECT_EQ(get_size(), 1536);
  use_typed_size("1,5", KO);
  EXPECT_EQ(get_size(), 1536) << "a comma reads the same too";
  EXPECT_TRUE(fake_nice::boxes.empty());
  setlocale(LC_NUMERIC, "C");
}

namespace {
// Types text into the window as a user does, with real key events.
void type_into(Fl_Window *window, const std::string &text)
{
  XSync(fl_display, False);
  const std::string command = "xdotool type --delay 20 --window " +
                              std::to_string((unsigned long)fl_xid(window)) + " '" + text + "'";
  ASSERT_EQ(shell(command), 0);
}

// Waits (up to 5 s) until the typed-size field holds text.
std::string field_once(const std::string &text)
{
  for (int i = 0; i < 100 && text != I->input_autre_taille->value(); i++) Fl::wait(0.05);
  Fl::check();
  return I->input_autre_taille->value();
}
}  // namespace

// The toolkit's number field keeps only the C locale's point: typed "1,5"
// became "15", and 15 Mo instead of 1.5 Mo.
TEST(TypedSizeField, TakesATypedCommaAndStillDropsLetters)
{
  start_program();
  main_window->show();
  while (!fl_xid(main_window)) Fl::wait(0.05);
  use_typed_size("", MO);
  I->input_autre_taille->take_focus();
  type_into(main_window, "1,5");
  EXPECT_EQ(field_once("1,5"), "1,5");
  EXPECT_EQ(get_size(), 1572864);
  // Letters are no number: the field drops them as it always has.
  type_into(main_window, "xy,");
  EXPECT_EQ(field_once("1,5,"), "1,5,");
  main_window->hide();
}
