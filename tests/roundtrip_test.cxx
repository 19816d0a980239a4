// Round trips against GNU coreutils, the reference: our split of a file
// gives the very pieces that `split -b S -a 3 -d --numeric-suffixes=1`
// gives (names and bytes), and our join of them gives what `cat` gives;
// each way the copy can go, the kernel's and the streams'.
#include "engine_support.h"

#include <cstdint>
#include <tuple>

using namespace engine;

namespace {

struct Trip {
  const char *what;
  int preset;        // row of the preset table, or -1 for a typed size
  std::string text;  // the typed size
  int unite;
  int64_t S;  // what that size is in bytes
  int64_t L;  // the file's length
  bool splits;
};

std::ostream &operator<<(std::ostream &os, const Trip &t) { return os << t.what; }

Trip typed(const char *what, const std::string &text, int unite, int64_t S, int64_t L)
{
  const int64_t n = (L + S - 1) / S;
  return {what, -1, text, unite, S, L, n >= 2 && n <= 999};
}
Trip preset(const char *what, int row, int64_t S, int64_t L)
{
  const int64_t n = (L + S - 1) / S;
  return {what, row, "", MO, S, L, n >= 2 && n <= 999};
}

class RoundTrip : public testing::TestWithParam<std::tuple<Trip, Way>> {};

}  // namespace

TEST_P(RoundTrip, SplitGivesCoreutilsPiecesAndJoinGivesWhatCatGives)
{
  const Trip &t = std::get<0>(GetParam());
  const Way way = std::get<1>(GetParam());
  TempDir dir;
  start_program();
  use_way(way);
  if (!way_copies_in(way, dir.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  const std::string src = dir / "src", ours = dir / "ours", ref = dir / "ref",
                    joined = dir / "joined";
  for (const std::string &d : {src, ours, ref, joined}) make_dir(d);
  const std::string name = "film.avi";
  const std::string source = src + "/" + name;
  const std::string bytes = pattern_bytes((size_t)t.L, (unsigned)t.L);
  write_file(source, bytes);

  if (t.preset >= 0)
    use_preset(t.preset);
  else
    use_typed_size(t.text, t.unite);
  ASSERT_EQ(get_size(), t.S) << "the size controls give S";
  choose(source, ours, false);
  fake_nice::answers = {1};
  press();

  const int rc = shell("split -b " + std::to_string(t.S) + " -a 3 -d --numeric-suffixes=1 '" +
                       source + "' '" + ref + "/" + name + ".m' 2>/dev/null");
  if (!t.splits) {
    // L <= S or more than 999 pieces: we write nothing at all.
    EXPECT_TRUE(list_dir(ours).empty());
    ASSERT_EQ(fake_nice::boxes.size(), 1u);
    if (t.L > 999 * t.S) {
      EXPECT_EQ(fake_nice::boxes[0].kind, "alert") << "more than 999 pieces";
      EXPECT_NE(rc, 0) << "coreutils runs out of three-digit names too";
    } else {
      EXPECT_EQ(fake_nice::boxes[0].kind, "message") << "no more than one division";
    }
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(fake_nice::boxes[1].kind, "message");
  // The pieces, and the checksum file sha256sum writes for them.
  write_reference_sums(ref, name);
  const std::vector<std::string> names = list_dir(ref);
  ASSERT_EQ(list_dir(ours), names);
  for (const std::string &file : names)
    ASSERT_EQ(read_file(ours + "/" + file), read_file(ref + "/" + file)) << file;
  EXPECT_TRUE(sha256sum_accepts(ours, name));
  if (way != Way::streams) {
    EXPECT_EQ(kernel_bytes, t.L) << "the kernel copied every byte";
  }

  fake_nice::reset();
  kernel_bytes = 0;
  choose(ours + "/" + name + ".m001", joined, true);
  fake_nice::answers = {1, 0};
  press();
  ASSERT_EQ(shell("cat '" + ref + "/" + name + "'.m* > '" + dir.path + "/cat'"), 0);
  const std::string rebuilt = read_file(joined + "/" + name);
  EXPECT_TRUE(rebuilt == read_file(dir / "cat")) << "join and cat differ";
  EXPECT_TRUE(rebuilt == bytes) << "the source is not rebuilt";
  ASSERT_EQ(fake_nice::boxes.size(), 3u);
  EXPECT_NE(fake_nice::boxes[1].text.find("vérifiées"), std::string::npos) << fake_nice::boxes[1];
  if (way != Way::streams) {
    EXPECT_EQ(kernel_bytes, t.L) << "the kernel copied every byte";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    testing::Combine(testing::Values(
        typed("one-byte pieces of a two-byte file", "1", OCTET, 1, 2),
        typed("999 one-byte pieces", "1", OCTET, 1, 999),
        typed("a one-byte file", "1000", OCTET, 1000, 1),
        typed("S - 1", "1000", OCTET, 1000, 999), typed("S", "1000", OCTET, 1000, 1000),
        typed("S + 1", "1000", OCTET, 1000, 1001),
        typed("999 S, the last piece full", "1000", OCTET, 1000, 999000),
        typed("999 S + 1", "1000", OCTET, 1000, 999001),
        preset("preset 1.38 MO", 0, 1447034, 3 * 1447034 + 12345),
        preset("preset 650 ko", 1, 665600, 2 * 665600 + 1),
        typed("typed in Mo", "0.01", MO, 10485, 5 * 10485 + 7),
        typed("typed in Ko", "1.5", KO, 1536, 10 * 1536),
        typed("typed in Ko, several blocks a piece", "100", KO, 102400, 4 * 102400 + 5000),
        typed("typed in Octet", "777", OCTET, 777, 777 * 7 + 776)),
        testing::ValuesIn(every_way)));
