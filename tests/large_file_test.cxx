// Files past 4 GiB: sizes, piece counts and percentages in 64 bits, and one
// real split and one real join of a file past 4 GiB.
//
// How the real runs stay cheap: every big file to read is sparse (holes, a
// few marker bytes) and everything lies on a memory file system of the
// test's own, so no disk is written. Since such a file is all zeros but its
// markers, its length plus the places of its markers is its whole content,
// and a scan of what was written finds them.
// - The split cuts 4 GiB + 612 bytes into 513 pieces of 8 MiB + 1 byte,
//   each way the copy can go; the pieces where a 32-bit count would go
//   wrong (the first, the ones that hold offsets 2^31 and 2^32, the last)
//   are checked byte for byte, with their lines of the checksum file.
// - The join rebuilds 4 GiB + 102 bytes from pieces of 2 GiB + 1 byte.
#include "engine_support.h"
#include "morcel/engine/pieces.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <thread>

using namespace engine;

namespace {

using Marks = std::map<int64_t, unsigned char>;

const int64_t TWO_31 = INT64_C(1) << 31, TWO_32 = INT64_C(1) << 32;

// The join's file: three pieces, two of them past 2^31 bytes.
const int64_t S = INT64_C(2147483649);  // 2 GiB + 1
const int64_t L = 2 * S + 100;          // 4 GiB + 102

// Its markers, at the piece boundaries and at 2^31 and 2^32.
const Marks source_marks = {{0, 1},          {TWO_31, 2}, {S, 3},    {TWO_32, 4},
                            {2 * S - 1, 5}, {2 * S, 6},  {L - 1, 7}};

// The marks of a file's range [from, from + n), relative to from.
Marks marks_of(const Marks &all, int64_t from, int64_t n)
{
  Marks m;
  for (auto [at, value] : all)
    if (at >= from && at < from + n) m[at - from] = value;
  return m;
}

void make_sparse(const std::string &path, int64_t size, const Marks &marks)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
  for (auto [at, value] : marks) ASSERT_EQ(pwrite(fd, &value, 1, (off_t)at), 1);
  close(fd);
}

// The length of a file and the places and values of its bytes that are
// not 0.
Marks scan_marks(const std::string &path, int64_t *length)
{
  Marks marks;
  *length = 0;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return marks;
  std::vector<char> buffer(8 << 20);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    const char *data = buffer.data();
    for (ssize_t i = 0; i < n;) {
      uint64_t word = 0;
      if (i + 8 <= n) {
        memcpy(&word, data + i, 8);
        if (!word) {
          i += 8;
          continue;
        }
      }
      const ssize_t end = std::min<ssize_t>(i + 8, n);
      for (; i < end; i++)
        if (data[i]) marks[*length + i] = (unsigned char)data[i];
    }
    *length += n;
  }
  close(fd);
  return marks;
}

}  // namespace

TEST(LargeFile, CountsAndPercentagesHoldPast32Bits)
{
  EXPECT_EQ(piece_count(L, S), 3);
  EXPECT_EQ(piece_count(TWO_32 + 3, INT64_C(4096) << 20), 2);
  EXPECT_EQ(piece_count(TWO_32 + 3, 1 << 20), 4097) << "refused as over 999";
  EXPECT_EQ(piece_count(INT64_MAX, INT64_MAX), 1);
  EXPECT_EQ(piece_count(5000, INT64_MAX), 1);
  EXPECT_EQ(piece_count(INT64_MAX, INT64_MAX / 999 + 1), 999);

  EXPECT_EQ(percent(0, S), 0);
  EXPECT_EQ(percent(S / 2, S), 49) << "1073741824 / 2147483649 is just under a half";
  EXPECT_EQ(percent(S / 2 + 1, S), 50);
  EXPECT_EQ(percent(S - 1, S), 99);
  EXPECT_EQ(percent(S, S), 100);
  EXPECT_EQ(percent(INT64_MAX - 1, INT64_MAX), 99);
  EXPECT_EQ(percent(INT64_MAX / 100, INT64_MAX), 0);
  EXPECT_EQ(percent(INT64_MAX / 100 + 1, INT64_MAX), 1);
  EXPECT_EQ(percent(INT64_MAX / 2, INT64_MAX), 49);
  EXPECT_EQ(percent(1, 0), 100) << "a piece whose size could not be read";

  EXPECT_EQ(overall_percent(0, 0, 999), 0);
  EXPECT_EQ(overall_percent(998, 99, 999), 99);
  EXPECT_EQ(overall_percent(998, 100, 999), 100);
  EXPECT_EQ(overall_percent(1, 50, 3), 50);
}

// Refusals and questions come from the 64-bit length without a byte
// written: 2^32 + 3 bytes.
TEST(LargeFile, APast4GiBFileIsMeasuredRight)
{
  TempDir dir;
  start_program();
  const std::string source = dir / "disc.iso";
  make_sparse(source, TWO_32 + 3, {});
  struct Case {
    std::string size;
    int unite;
    std::deque<int> answers;
    Box box;
  } cases[] = {
      {"1", MO, {}, alert("Erreur, vous avez dépassé le seuil de 999 divisions...\n")},
      {"4096", MO, {0},
       ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + source +
           "\"\n\nEn 2 parties... Continuer?")},
      {"8", MO, {0},
       ask("Vous êtes sur le point de diviser le fichier:\n\n\"" + source +
           "\"\n\nEn 513 parties... Continuer?")},
      {"4097", MO, {},
       message("Après le calcul, la taille de ce fichier est de 4096.00 Mo. Elle ne dépasse même "
               "pas une division.")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    fake_nice::reset();
    use_typed_size(c.size, c.unite);
    choose(source, dir.path, false);
    fake_nice::answers = c.answers;
    press();
    EXPECT_EQ(fake_nice::boxes, std::vector<Box>{c.box});
  }
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"disc.iso"});
}

class LargeSplit : public testing::TestWithParam<Way> {};

TEST_P(LargeSplit, SplitPast4GiBPutsEveryByteInItsPiece)
{
  TempDir dir;
  start_program();
  SmallDisk ram(dir / "ram", "8g");
  if (!ram.mounted) GTEST_SKIP() << "cannot mount a memory file system for 4 GiB here";
  if (!way_copies_in(GetParam(), ram.path))
    GTEST_SKIP() << "the kernel cannot copy between files here";
  use_way(GetParam());
  const int64_t S8 = (INT64_C(8) << 20) + 1;
  const int N = 513;
  const int64_t L8 = (N - 1) * S8 + 100;
  ASSERT_GT(L8, TWO_32);
  auto start_of = [&](int k) { return (k - 1) * S8; };
  const int k31 = (int)(TWO_31 / S8) + 1, k32 = (int)(TWO_32 / S8) + 1;
  ASSERT_EQ(k31, 256);
  ASSERT_EQ(k32, 512);
  const std::vector<int> real = {1, k31, k32, N};

  // Marks at both ends of every real piece, around 2^31 and 2^32, and in
  // two pieces that go nowhere (they must not show up anywhere).
  Marks marks;
  unsigned char value = 1;
  for (int k : real) {
    marks[start_of(k)] = value++;
    marks[std::min(start_of(k) + S8, L8) - 1] = value++;
  }
  for (int64_t at : {TWO_31 - 1, TWO_31, TWO_32 - 1, TWO_32, start_of(k31 - 1), start_of(k32) - 1})
    marks[at] = value++;
  const std::string source = ram.path + "/disc.iso";
  make_sparse(source, L8, marks);

  const std::string out = ram.path + "/out";
  make_dir(out);
  const std::vector<std::string> names = piece_names("disc.iso", N);
  write_file(out + "/" + names[N - 1], "stale");
  std::string general;
  fake_nice::on_box = [&](const Box &b) {
    if (b.text.rfind("La division", 0) == 0) general = progress.pbar_general->label();
  };
  use_typed_size(std::to_string(S8), OCTET);
  choose(source, out, false);
  fake_nice::answers = {1, 1};
  press();

  ASSERT_EQ(fake_nice::boxes.size(), 4u);
  EXPECT_EQ(fake_nice::boxes[0].text, "Vous êtes sur le point de diviser le fichier:\n\n\"" + source +
                                          "\"\n\nEn 513 parties... Continuer?");
  EXPECT_EQ(fake_nice::boxes[3].text,
            "La division du fichier\n\n\"" + source +
                "\"\n\nen 513 parties réussie avec succès !\n\nLes sommes de contrôle SHA-256 "
                "des divisions sont dans \"" + out + "/disc.iso.sha256\".");
  EXPECT_EQ(general, "100%");
  std::vector<std::string> expected_names = names;
  expected_names.push_back("disc.iso.sha256");
  EXPECT_EQ(list_dir(out), expected_names);
  for (int k = 1; k <= N; k++) {
    struct stat st;
    ASSERT_EQ(stat((out + "/" + names[k - 1]).c_str(), &st), 0);
    ASSERT_EQ(st.st_size, std::min(S8, L8 - start_of(k))) << "piece " << k;
  }
  const std::string sums = read_file(out + "/disc.iso.sha256");
  for (int k : real) {
    SCOPED_TRACE(k);
    const int64_t length = std::min(S8, L8 - start_of(k));
    int64_t got_length = 0;
    const Marks got = scan_marks(out + "/" + names[k - 1], &got_length);
    EXPECT_EQ(got_length, length);
    EXPECT_EQ(got, marks_of(marks, start_of(k), length)) << "the bytes of piece " << k;
    // Its line is the one sha256sum writes.
    ASSERT_EQ(shell("cd '" + out + "' && sha256sum " + names[k - 1] + " > '" + dir.path + "/line'"), 0);
    EXPECT_NE(sums.find(read_file(dir / "line")), std::string::npos);
  }
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), N);
  if (GetParam() != Way::streams) {
    EXPECT_EQ(kernel_bytes, L8) << "every piece went through the kernel";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, LargeSplit, testing::ValuesIn(every_way),
                         way_test_name);

TEST(LargeFile, JoinPast4GiBPutsEveryByteInItsPlace)
{
  TempDir dir;
  start_program();
  SmallDisk ram(dir / "ram", "8g");
  if (!ram.mounted) GTEST_SKIP() << "cannot mount a memory file system for 4 GiB here";
  const std::vector<std::string> names = piece_names("disc.iso", 3);
  const std::string first = ram.path + "/" + names[0];
  make_sparse(first, S, marks_of(source_marks, 0, S));
  make_sparse(ram.path + "/" + names[1], S, marks_of(source_marks, S, S));
  make_sparse(ram.path + "/" + names[2], 100, marks_of(source_marks, 2 * S, 100));
  const std::string out = ram.path + "/out";
  make_dir(out);
  const std::string rebuilt = out + "/disc.iso";
  write_file(rebuilt, "the file it replaces");
  use_way(Way::all);
  std::string general, fichier;
  fake_nice::on_box = [&](const Box &b) {
    if (b.kind != "message") return;
    general = progress.pbar_general->label();
    fichier = progress.pbar_fichier->label();
  };
  choose(first, out, true);
  fake_nice::answers = {1, 0};
  press();
  ASSERT_EQ(fake_nice::boxes.size(), 3u);
  EXPECT_EQ(fake_nice::boxes[0].text, "Vous êtes sur le point de rassembler 3 fichiers dans:\n\n\"" +
                                          rebuilt + "\"\n\nCe fichier EXISTE et sera remplacé "
                                                    "par le contenu des divisions.\nSouhaitez vous "
                                                    "continuer?");
  EXPECT_EQ(fake_nice::boxes[1].text, "L'opération de rassemblement finie avec succès!");
  int64_t length = 0;
  EXPECT_EQ(scan_marks(rebuilt, &length), source_marks);
  EXPECT_EQ(length, L);
  EXPECT_EQ(general, "100%");
  EXPECT_EQ(fichier, "100%");
  EXPECT_EQ(kernel_bytes, L) << "the kernel copied every piece";
}
