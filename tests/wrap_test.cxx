// The rule that keeps message boxes on the screen: where a line too wide is
// broken, and that nothing but newlines is added.
#include "Fl_Nice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// One unit a character, whatever its bytes, so widths read as counts.
double characters(const char *s, int n)
{
  double count = 0;
  for (int i = 0; i < n; i++)
    if (((unsigned char)s[i] & 0xC0) != 0x80) count++;
  return count;
}

// Wider letters, as a proportional font has them: "m" and "W" count 2.
double proportional(const char *s, int n)
{
  double width = characters(s, n);
  for (int i = 0; i < n; i++)
    if (s[i] == 'm' || s[i] == 'W') width++;
  return width;
}

struct Wrap {
  std::string text;
  double max;
  std::string wrapped;
  double (*width)(const char *, int) = characters;
};

std::ostream &operator<<(std::ostream &os, const Wrap &w)
{
  return os << '"' << w.text << "\" in " << w.max;
}

std::string without_newlines(std::string text)
{
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

class WrapLines : public testing::TestWithParam<Wrap> {};

}  // namespace

TEST_P(WrapLines, BreaksOnlyWhereALineIsTooWide)
{
  const Wrap &w = GetParam();
  const std::string out = fn_wrap_lines(w.text, w.max, w.width);
  EXPECT_EQ(out, w.wrapped);
  EXPECT_EQ(without_newlines(out), without_newlines(w.text)) << "only newlines are added";
  // Every line fits, but for a lone character wider than the box; a blank
  // that ends a line shows nothing.
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    while (line.size() > 1 && line.back() == ' ') line.pop_back();
    if (characters(line.data(), (int)line.size()) > 1) {
      EXPECT_LE(w.width(line.data(), (int)line.size()), w.max) << "line \"" << line << '"';
    }
    start = end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrapLines,
    testing::Values(
        // What fits stays as it is, its own newlines too.
        Wrap{"", 5, ""}, Wrap{"court", 5, "court"}, Wrap{"a\nbc\n\nd\n", 2, "a\nbc\n\nd\n"},
        // After the last '/' that fits: a folder ends its line.
        Wrap{"/home/u/film.avi", 10, "/home/u/\nfilm.avi"},
        Wrap{"/aaa/bbb/ccc", 6, "/aaa/\nbbb/\nccc"},
        Wrap{"/a/b/c/d/e/f", 5, "/a/b/\nc/d/\ne/f"},
        // A '/' comes before a blank, even an earlier one.
        Wrap{"le dossier /home/u/x", 14, "le dossier /\nhome/u/x"},
        // Without a '/', after the last blank.
        Wrap{"un deux trois quatre", 9, "un deux \ntrois \nquatre"},
        Wrap{"deux mots", 4, "deux \nmots"}, Wrap{"a  b", 1, "a \n \nb"},
        // Neither: anywhere, but never inside a character.
        Wrap{"abcdefghij", 4, "abcd\nefgh\nij"}, Wrap{"ééééé", 2, "éé\néé\né"},
        Wrap{"a€b€c€", 4, "a€b€\nc€"}, Wrap{"😀😀😀", 2, "😀😀\n😀"},
        Wrap{"aaaaa/", 3, "aaa\naa/"},
        // Each line on its own, the short ones untouched.
        Wrap{"Le fichier\n/x/yyyyyyyy\nn'existe pas", 8,
             "Le \nfichier\n/x/\nyyyyyyyy\nn'existe \npas"},
        // A character wider than the box still goes, one a line.
        Wrap{"abc", 0.5, "a\nb\nc"}, Wrap{"é/é", 0, "é\n/\né"},
        // Widths as measured, not counted.
        Wrap{"mmmmaa", 4, "mm\nmm\naa", proportional},
        Wrap{"/Wa/Wb", 5, "/Wa/\nWb", proportional}));
