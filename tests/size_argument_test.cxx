// The command line's division size and the size that gives N pieces.
#include "morcel/app/size_argument.h"
#include "morcel/engine/pieces.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

TEST(SizeArgument, PresetsNumbersAndUnitsReadAsTheWindowReadsThem)
{
  // A desktop whose decimal point is a comma changes nothing.
  setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  const struct {
    const char *text;
    bool valid;
    int64_t bytes;
  } cases[] = {
      // The window's presets, case and blanks ignored.
      {"1.38 MO", true, 1447034},
      {"1.38mo", true, 1447034},
      {"650ko", true, 665600},
      {" 650 KO ", true, 665600},
      {"1.44 MO", true, 1509949},
      {"650 MO", true, 681574400},
      // Numbers: octets by default, powers of 1024, rounded down.
      {"1000", true, 1000},
      {"1000o", true, 1000},
      {"1000 octets", true, 1000},
      {"1 octet", true, 1},
      {"100K", true, 102400},
      {"100Ko", true, 102400},
      {"100KiB", true, 102400},
      {"64M", true, 67108864},
      {"64 Mo", true, 67108864},
      {"64mib", true, 67108864},
      {"2G", true, 2147483648},
      {"4 Go", true, 4294967296},
      {"1GiB", true, 1073741824},
      {"1,5M", true, 1572864},
      {"1.5M", true, 1572864},
      {"0.001K", true, 1},
      {".5K", true, 512},
      {"1.38M", true, 1447034},
      // The English window's words: its presets, and the same units.
      {"1.38 MB", true, 1447034},
      {"650 KB", true, 665600},
      {"64 MB", true, 67108864},
      {"4GB", true, 4294967296},
      {"1000 bytes", true, 1000},
      {"1 byte", true, 1},
      {"100B", true, 100},
      {"1.5b", false, 0},
      // Under a byte: read, and left for the window's warning.
      {"0", true, 0},
      {"0.0001K", true, 0},
      // Past 63 bits: the largest size.
      {"99999999999G", true, INT64_MAX},
      // Not a size.
      {"", false, 0},
      {"M", false, 0},
      {"64Q", false, 0},
      {"1.5", false, 0},
      {"1,5o", false, 0},
      {"1.2.3M", false, 0},
      {"-5M", false, 0},
      {"5M5", false, 0},
      {"1e3", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const SizeArgument size = parse_size_argument(c.text);
    EXPECT_EQ(size.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(size.bytes, c.bytes);
    }
  }
  setlocale(LC_NUMERIC, "C");
}

// What the warning about a size under a byte names, as the window does.
TEST(SizeArgument, ASizeUnderAByteKeepsItsNumberAndUnitForTheWarning)
{
  const SizeArgument size = parse_size_argument("0,0001k");
  EXPECT_EQ(size.bytes, 0);
  EXPECT_EQ(size.number, "0,0001");
  EXPECT_EQ(size.unit, "Ko");
  EXPECT_EQ(parse_size_argument("0").unit, "Octet");
}

TEST(SizeArgument, PiecesGiveTheSmallestSizeOfThatCountOrNone)
{
  const struct {
    int64_t length;
    int pieces;
    int64_t size;
  } cases[] = {
      {250000, 3, 83334}, {9, 3, 3},   {9, 4, 0},   {9, 5, 2},   {10, 2, 5},
      {11, 2, 6},         {2, 2, 1},   {1, 2, 0},   {5, 999, 0}, {999, 999, 1},
      {1000, 999, 0},     {1998, 999, 2}, {(int64_t)1 << 40, 7, 157073089683},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " in " + std::to_string(c.pieces));
    const int64_t size = size_for_pieces(c.length, c.pieces);
    EXPECT_EQ(size, c.size);
    if (size > 0) {
      EXPECT_EQ(piece_count(c.length, size), c.pieces);
      // The smallest: one byte less gives more pieces.
      if (size > 1) {
        EXPECT_GT(piece_count(c.length, size - 1), c.pieces);
      }
    }
  }
}
