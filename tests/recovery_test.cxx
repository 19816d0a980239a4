// The recovery files: what they hold is checked by the par2 tool of the
// system (it must accept and repair with them), and the engine must repair
// with its own files and with the tool's.
#include "engine_support.h"
#include "morcel/engine/gf16.h"
#include "morcel/engine/recovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using engine::FileSizeLimit;
using engine::SmallDisk;
using recovery::Outcome;

// The product as the field defines it: polynomials over GF(2) reduced by
// the generator, bit by bit.
uint16_t slow_mul(uint16_t a, uint16_t b)
{
  uint32_t r = 0;
  for (int i = 0; i < 16; i++) {
    if (b >> i & 1) r ^= uint32_t{a} << i;
  }
  for (int i = 31; i >= 16; i--) {
    if (r >> i & 1) r ^= 0x1100Bu << (i - 16);
  }
  return static_cast<uint16_t>(r);
}

TEST(Gf16, ProductsAreThoseOfTheField)
{
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; n++) {
    const uint16_t a = static_cast<uint16_t>(rng()), b = static_cast<uint16_t>(rng());
    ASSERT_EQ(gf16::mul(a, b), slow_mul(a, b)) << a << " * " << b;
    if (b) {
      ASSERT_EQ(gf16::mul(gf16::div(a, b), b), a);
    }
  }
  // The first constants: 2 to the powers 1, 2, 4, 7, 8, 11.
  uint16_t c[6];
  gf16::input_constants(c, 6);
  const uint32_t exponents[6] = {1, 2, 4, 7, 8, 11};
  for (int i = 0; i < 6; i++) EXPECT_EQ(c[i], gf16::power(2, exponents[i])) << i;
  EXPECT_EQ(c[3], 128);
  EXPECT_EQ(gf16::power(2, 16), 0x100B);
}

TEST(Gf16, EveryKernelSumsAsTheField)
{
  std::mt19937 rng(11);
  const size_t lengths[] = {0, 2, 30, 32, 34, 62, 64, 66, 126, 1000, 65538};
  const uint16_t fixed[] = {0, 1, 2, 0x8000, 0xffff};
  const gf16::Kernel kernels[] = {gf16::Kernel::portable, gf16::Kernel::ssse3, gf16::Kernel::avx2};
  int tried = 0;
  for (gf16::Kernel kernel : kernels) {
    if (!gf16::available(kernel)) continue;
    tried++;
    for (size_t len : lengths)
      for (int n = 0; n < 12; n++) {
        const uint16_t c = n < 5 ? fixed[n] : static_cast<uint16_t>(rng());
        // Offsets off the vector alignment on both buffers.
        std::vector<uint8_t> src(len + 3), dst(len + 5), want;
        for (auto &b : src) b = static_cast<uint8_t>(rng());
        for (auto &b : dst) b = static_cast<uint8_t>(rng());
        want = dst;
        for (size_t i = 0; i < len; i += 2) {
          const uint16_t s = static_cast<uint16_t>(src[1 + i] | src[2 + i] << 8);
          const uint16_t p = slow_mul(c, s);
          want[3 + i] ^= static_cast<uint8_t>(p);
          want[4 + i] ^= static_cast<uint8_t>(p >> 8);
        }
        gf16::mul_add(kernel, dst.data() + 3, src.data() + 1, len, c);
        ASSERT_EQ(dst, want) << "kernel " << static_cast<int>(kernel) << " length " << len << " c " << c;
      }
  }
  EXPECT_GE(tried, 1);
  EXPECT_EQ(gf16::available(gf16::Kernel::avx2), __builtin_cpu_supports("avx2") != 0);
}

// A set of pieces in a folder, and the folder held open.
struct Set {
  TempDir dir;
  std::string name = "film.avi";
  std::vector<recovery::Piece> pieces;
  std::vector<std::string> bytes;
  recovery::Fd fd;

  Set(uint64_t size, size_t count, uint64_t last)
  {
    for (size_t i = 0; i < count; i++) {
      char ext[32];
      snprintf(ext, sizeof ext, ".m%03zu", i + 1);
      const uint64_t s = i + 1 == count ? last : size;
      pieces.push_back({name + ext, s});
      bytes.push_back(pattern_bytes(s, static_cast<unsigned>(i + 1)));
      write_file(dir / pieces.back().name, bytes.back());
    }
    fd.reset(open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  std::string at(size_t i) const { return dir / pieces[i].name; }
  std::vector<std::string> piece_names() const
  {
    std::vector<std::string> v;
    for (const auto &p : pieces) v.push_back(p.name);
    return v;
  }
  int par2(const std::string &action) const
  {
    return shell("cd '" + dir.path + "' && par2 " + action + " -q -q '" + name + ".par2' >/dev/null 2>&1");
  }
  void restore() const
  {
    for (size_t i = 0; i < pieces.size(); i++) write_file(at(i), bytes[i]);
  }
  // Loses piece i, or damages it: bytes flipped, or cut short.
  void damage(size_t i, int how) const
  {
    std::string b = bytes[i];
    if (how == 0) {
      unlink(at(i).c_str());
      return;
    }
    if (how == 1) {
      for (size_t p = 0; p < b.size(); p += 997) b[p] = static_cast<char>(~b[p]);
    } else {
      b.resize(b.size() / 2);
    }
    write_file(at(i), b);
  }
  // Checks the set, rebuilds the damaged pieces with the engine and checks
  // them byte for byte; the expected damaged pieces are given.
  void engine_repairs(const std::vector<size_t> &expected) const
  {
    recovery::SetState state;
    const recovery::Result checked = recovery::check_set(fd.get(), name, state);
    ASSERT_TRUE(checked.ok()) << static_cast<int>(checked.outcome) << " " << checked.file;
    ASSERT_EQ(state.files.size(), pieces.size());
    std::vector<size_t> damaged;
    for (size_t i : state.damaged())
      for (size_t j = 0; j < pieces.size(); j++)
        if (state.files[i].name == pieces[j].name) damaged.push_back(j);
    std::sort(damaged.begin(), damaged.end());
    ASSERT_EQ(damaged, expected);
    std::vector<recovery::Target> targets;
    std::vector<recovery::Fd> outs;
    for (size_t i : state.damaged()) {
      outs.emplace_back(openat(fd.get(), (state.files[i].name + ".rebuilt").c_str(),
                               O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ASSERT_TRUE(outs.back());
      targets.push_back({i, outs.back().get()});
    }
    const recovery::Result r = recovery::repair(fd.get(), state, targets);
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.outcome) << " " << r.file;
    for (size_t j : expected) {
      EXPECT_EQ(read_file(at(j) + ".rebuilt"), bytes[j]) << pieces[j].name;
      unlink((at(j) + ".rebuilt").c_str());
    }
  }
};

struct Shape {
  uint64_t size;
  size_t count;
  uint64_t last;
  uint32_t k;
};

std::ostream &operator<<(std::ostream &os, const Shape &s)
{
  return os << s.count << " pieces of " << s.size << ", last " << s.last << ", k " << s.k;
}

class WrittenSet : public testing::TestWithParam<Shape> {};

TEST_P(WrittenSet, TheToolAcceptsItAndBothRebuildAnyKPieces)
{
  const Shape shape = GetParam();
  Set set(shape.size, shape.count, shape.last);
  std::vector<double> seen;
  recovery::Progress progress;
  progress.report = [&](double f) { seen.push_back(f); };
  const recovery::Result r = recovery::write_recovery(set.fd.get(), set.name, set.pieces, shape.k, progress);
  ASSERT_TRUE(r.ok()) << static_cast<int>(r.outcome) << " " << r.file << " " << r.error;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_LE(seen[i - 1], seen[i]);

  // The pieces, the index and the volumes: nothing hidden left behind.
  std::vector<std::string> names = set.piece_names();
  for (const std::string &n : recovery::recovery_names(set.name, shape.k)) names.push_back(n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(list_dir(set.dir.path), names);
  ASSERT_EQ(set.par2("verify"), 0);

  // Any k pieces: the first ones, the middle ones, the last ones; lost,
  // bytes flipped or cut short.
  const size_t k = shape.k, n = shape.count;
  const std::vector<size_t> firsts = {0, (n - k) / 2, n - k};
  for (size_t c = 0; c < firsts.size(); c++) {
    SCOPED_TRACE("pieces from " + std::to_string(firsts[c]));
    std::vector<size_t> chosen;
    for (size_t i = firsts[c]; i < firsts[c] + k; i++) {
      set.damage(i, static_cast<int>((i + c) % 3));
      chosen.push_back(i);
    }
    set.engine_repairs(chosen);
    EXPECT_NE(set.par2("verify"), 0);
    ASSERT_EQ(set.par2("repair"), 0);
    for (size_t i : chosen) EXPECT_EQ(read_file(set.at(i)), set.bytes[i]) << set.pieces[i].name;
    shell("rm -f '" + set.dir.path + "'/*.m[0-9][0-9][0-9].[0-9]*");
    set.restore();
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrittenSet,
                         testing::Values(Shape{4003, 7, 4003, 1},   // a byte short of 4
                                         Shape{4096, 6, 1000, 2},   // a multiple of 4
                                         Shape{1001, 2, 999, 1},    // two pieces
                                         Shape{5000, 10, 1, 2},     // a last piece of one byte
                                         Shape{12346, 30, 777, 3},  // 10 %
                                         Shape{64, 999, 61, 100})); // 999 small pieces, 10 %

// Sets whose recovery files the tool wrote, with every slice size.
class ToolSet : public testing::TestWithParam<const char *> {};

TEST_P(ToolSet, TheEngineRebuildsFromThem)
{
  Set set(10001, 12, 9000);
  ASSERT_EQ(shell("cd '" + set.dir.path + "' && par2 create -q -q " + GetParam() + " film.avi.par2 film.avi.m* >/dev/null"), 0);
  set.damage(0, 0);
  set.damage(6, 1);
  set.damage(11, 2);
  set.engine_repairs({0, 6, 11});
}

INSTANTIATE_TEST_SUITE_P(Options, ToolSet,
                         testing::Values("-s10004 -c3",         // a slice a piece
                                         "-s4000 -c12",         // smaller slices
                                         "-s2048 -r40 -n4",     // several volumes
                                         "-s20000 -c3 -u",      // slices larger than a piece
                                         "-s512 -c200 -n7"));   // many slices, many volumes

TEST(RecoveryRead, TooFewSlicesAreToldAndNothingIsWritten)
{
  Set set(3000, 8, 2000);
  ASSERT_TRUE(recovery::write_recovery(set.fd.get(), set.name, set.pieces, 2).ok());
  set.damage(1, 0);
  set.damage(4, 1);
  set.damage(7, 0);
  recovery::SetState state;
  ASSERT_TRUE(recovery::check_set(set.fd.get(), set.name, state).ok());
  EXPECT_EQ(state.slices_needed, 3u);
  EXPECT_EQ(state.slices_available(), 2u);
  std::vector<recovery::Target> targets;
  std::vector<recovery::Fd> outs;
  for (size_t i : state.damaged()) {
    outs.emplace_back(open((set.dir / ("out" + std::to_string(i))).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    targets.push_back({i, outs.back().get()});
  }
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(recovery::repair(set.fd.get(), state, targets).outcome, Outcome::too_few);
  for (size_t i : state.damaged()) EXPECT_EQ(read_file(set.dir / ("out" + std::to_string(i))), "");
}

TEST(RecoveryRead, ADamagedVolumeIsPassedOver)
{
  Set set(3000, 8, 2000);
  ASSERT_TRUE(recovery::write_recovery(set.fd.get(), set.name, set.pieces, 3).ok());
  // One byte of the first slice of the second volume, and the index's own
  // description of a piece: the volumes hold it again.
  const std::string volume = set.dir / recovery::recovery_names(set.name, 3)[2];
  std::string v = read_file(volume);
  v[100] = static_cast<char>(~v[100]);
  write_file(volume, v);
  std::string index = read_file(set.dir / (set.name + ".par2"));
  index[200] = static_cast<char>(~index[200]);
  write_file(set.dir / (set.name + ".par2"), index);
  set.damage(2, 0);
  set.damage(3, 1);
  recovery::SetState state;
  ASSERT_TRUE(recovery::check_set(set.fd.get(), set.name, state).ok());
  EXPECT_EQ(state.slices_available(), 2u);
  set.engine_repairs({2, 3});
}

// A failure part way: a full disk, a file size limit, the stop flag. No
// recovery file is left, named or hidden.
TEST(RecoveryWrite, AFailurePartWayLeavesNothing)
{
  TempDir place;
  for (int how = 0; how < 3; how++) {
    SCOPED_TRACE(how);
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<Set> set;
    if (how == 0) {
      disk.reset(new SmallDisk(place / "disk", "300k"));
      if (!disk->mounted) continue;
    }
    set.reset(new Set(20000, 10, 20000));
    if (how == 0) {
      // The pieces on the small disk, where the recovery files cannot fit.
      for (size_t i = 0; i < set->pieces.size(); i++) write_file(disk->path + "/" + set->pieces[i].name, set->bytes[i]);
      set->fd.reset(open(disk->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const std::string folder = how == 0 ? disk->path : set->dir.path;
    std::atomic<bool> stop{how == 2};
    recovery::Progress progress;
    progress.stop = &stop;
    recovery::Result r;
    {
      std::unique_ptr<FileSizeLimit> limit(how == 1 ? new FileSizeLimit(30000) : nullptr);
      r = recovery::write_recovery(set->fd.get(), set->name, set->pieces, 8, progress);
    }
    const Outcome expected[] = {Outcome::cannot_write, Outcome::cannot_write, Outcome::stopped};
    EXPECT_EQ(r.outcome, expected[how]);
    if (how < 2) {
      EXPECT_EQ(r.error, how == 0 ? ENOSPC : EFBIG);
      EXPECT_NE(r.file.find(".par2"), std::string::npos) << r.file;
    }
    EXPECT_EQ(list_dir(folder), set->piece_names());
    if (how == 0) shell("rm -f '" + folder + "'/*");
  }
}

TEST(RecoveryWrite, PiecesNotOfASetAreRefused)
{
  Set set(1000, 3, 1000);
  std::vector<recovery::Piece> pieces = set.pieces;
  pieces[1].size = 999;  // a short piece inside the set
  EXPECT_EQ(recovery::write_recovery(set.fd.get(), set.name, pieces, 1).outcome, Outcome::bad_request);
  EXPECT_EQ(recovery::write_recovery(set.fd.get(), set.name, set.pieces, 0).outcome, Outcome::bad_request);
  EXPECT_EQ(recovery::write_recovery(set.fd.get(), set.name, set.pieces, 4).outcome, Outcome::bad_request);
  pieces = set.pieces;
  pieces[2].size = 1001;  // the last larger than the others
  EXPECT_EQ(recovery::write_recovery(set.fd.get(), set.name, pieces, 1).outcome, Outcome::bad_request);
  EXPECT_EQ(list_dir(set.dir.path), set.piece_names());
}

}  // namespace
