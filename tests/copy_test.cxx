// The copy engine's own choices: how large each kernel call is, and that
// on file systems that share blocks between files (XFS with reflink,
// btrfs) the pieces and the rebuilt file share the source's blocks while
// holding exactly the bytes GNU split and cat give.
#include "engine_support.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace engine;

namespace {

const size_t KIB = 1024, MIB = 1024 * 1024;

TEST(CallSize, TheFirstCallIsAboutOnePercentOfAPieceWithinItsBounds)
{
  const struct {
    int64_t piece;
    size_t first;
  } cases[] = {
      {-1, KERNEL_BLOCK},                     // not known: the least
      {1, KERNEL_BLOCK},                      // a one-byte piece
      {4096, KERNEL_BLOCK},
      {1447034, KERNEL_BLOCK},                // the 1.38 MO preset: 1 % is 14 Kio
      {13421772, KERNEL_BLOCK},               // 1 % just above 128 Kio
      {26214300, KERNEL_BLOCK},               // 1 % just below 256 Kio: never above 1 %
      {26214400, 256 * KIB},                  // 1 % is 256 Kio
      {67108864, 512 * KIB},                  // 64 MO: 655 Kio, a power of two below
      {681574400, 4 * MIB},                   // 650 MO
      {INT64_C(1) << 30, FIRST_CALL_MAX},     // 1 Gio: 10 Mio, held to the most
      {INT64_C(4) << 30, FIRST_CALL_MAX},     // 4 Gio
      {(INT64_C(4) << 30) - 1, FIRST_CALL_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.piece);
    const size_t first = first_call_size(c.piece);
    EXPECT_EQ(first, c.first);
    // A power of two, so that calls stay in whole blocks of any file system.
    EXPECT_EQ(first & (first - 1), 0u);
  }
}

TEST(CallSize, TheNextCallGrowsWhenFastAndShrinksWhenSlow)
{
  const struct {
    const char *what;
    size_t asked, got;
    double seconds;
    size_t next;
  } cases[] = {
      {"whole and fast: twice", 128 * KIB, 128 * KIB, 0.0001, 256 * KIB},
      {"whole and fast, near the most", 512 * MIB, 512 * MIB, 0.003, 1024 * MIB},
      {"whole and fast at the most: no more", 1024 * MIB, 1024 * MIB, 0.001, 1024 * MIB},
      {"short (a piece's end): kept", 8 * MIB, 100, 0.0001, 8 * MIB},
      {"a few milliseconds: kept", 8 * MIB, 8 * MIB, 0.010, 8 * MIB},
      {"just under slow: kept", 8 * MIB, 8 * MIB, 0.025, 8 * MIB},
      {"slow: what fits in 10 ms", 8 * MIB, 8 * MIB, 0.100, 512 * KIB},
      {"very slow: no less than the least call", 8 * MIB, 8 * MIB, 10.0, LEAST_CALL},
      {"slow and short: from what it got", 8 * MIB, 1 * MIB, 0.040, 256 * KIB},
      {"slow and small: the least call", 64 * KIB, 64 * KIB, 0.030, LEAST_CALL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(next_call_size(c.asked, c.got, c.seconds), c.next);
  }
}

// A disk that takes its bytes at one rate: after the first call (which
// goes to the page cache, that the flush of the last operation emptied),
// each call takes no more than 50 ms, so that the progress window, the
// cancel button and the signals are looked at that often; on a fast disk
// the calls grow until their own cost no longer shows.
TEST(CallSize, OnADiskOfAnySpeedTheCallsSettleUnder50Ms)
{
  for (double rate : {1e6, 4e6, 2e7, 1e8, 1e9, 1e10}) {
    SCOPED_TRACE(std::to_string(rate / 1e6) + " MB/s");
    size_t call = first_call_size(INT64_C(4) << 30);
    double longest = 0;
    for (int k = 0; k < 40; k++) {
      const double seconds = (double)call / rate;
      if (k >= 1) longest = std::max(longest, seconds);
      call = next_call_size(call, call, seconds);
    }
    EXPECT_LE(longest, 0.050);
    if (rate >= 1e9) {
      EXPECT_GE(call, FIRST_CALL_MAX) << "fast disks get large calls";
    }
  }
}

// The bytes of a file that lie in blocks it shares with another file.
int64_t shared_bytes_of(const std::string &path)
{
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  const size_t count = 512;
  std::unique_ptr<char[]> buffer(new char[sizeof(fiemap) + count * sizeof(fiemap_extent)]());
  fiemap *map = reinterpret_cast<fiemap *>(buffer.get());
  int64_t shared = 0;
  uint64_t start = 0;
  for (;;) {
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = count;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
      shared = -1;
      break;
    }
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents; i++) {
      const fiemap_extent &e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_SHARED) shared += (int64_t)e.fe_length;
      start = e.fe_logical + e.fe_length;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
    }
    if (last) break;
  }
  close(fd);
  return shared;
}

// A file system of the given type made in an image file and mounted on a
// loop device for this process (mount -o loop sets the device to go with
// the mount), when the system lets the test do so.
struct LoopDisk {
  std::string path;
  bool mounted = false;
  std::string why;
  LoopDisk(const TempDir &dir, const std::string &type)
      : path(dir / type)
  {
    const std::string image = dir / (type + ".img");
    const std::string mkfs = type == "xfs" ? "mkfs.xfs -q -m reflink=1" : "mkfs.btrfs -q";
    mkdir(path.c_str(), 0755);
    if (!private_mounts())
      why = "this process cannot have mounts of its own here";
    else if (shell("truncate -s 700M '" + image + "' && " + mkfs + " '" + image + "' >/dev/null 2>&1") != 0)
      why = "cannot make a " + type + " file system here (" + mkfs + ")";
    else if (shell("mount -o loop '" + image + "' '" + path + "' 2>/dev/null") != 0)
      why = "cannot mount a " + type + " file system on a loop device here";
    else
      mounted = true;
  }
  ~LoopDisk()
  {
    if (mounted) shell("umount '" + path + "'");
  }
};

class SharedBlocks : public testing::TestWithParam<const char *> {
protected:
  TempDir dir;
  void SetUp() override
  {
    start_program();
    use_way(Way::all);
  }
};

// Splits the source at the preset of that row into ours and the same with
// GNU split into ref, then joins ours into joined and cat's of ref beside.
// Gives the rebuilt file's path.
std::string round_trip(const std::string &fs, const std::string &source, int row, int64_t S)
{
  const std::string ours = fs + "/ours", ref = fs + "/ref", joined = fs + "/joined";
  for (const std::string &d : {ours, ref, joined}) shell("rm -rf '" + d + "' && mkdir '" + d + "'");
  fake_nice::reset();
  use_preset(row);
  choose(source, ours, false);
  fake_nice::answers = {1};
  press();
  EXPECT_EQ(fake_nice::boxes.size(), 2u);
  EXPECT_EQ(shell("split -b " + std::to_string(S) + " -a 3 -d --numeric-suffixes=1 '" + source +
                  "' '" + ref + "/film.avi.m'"),
            0);
  write_reference_sums(ref, "film.avi");
  const std::vector<std::string> names = list_dir(ref);
  EXPECT_EQ(list_dir(ours), names);
  for (const std::string &file : names)
    EXPECT_TRUE(read_file(ours + "/" + file) == read_file(ref + "/" + file)) << file;

  fake_nice::reset();
  choose(ours + "/film.avi.m001", joined, true);
  fake_nice::answers = {1, 0};
  press();
  EXPECT_EQ(fake_nice::boxes.size(), 3u);
  EXPECT_EQ(shell("cat '" + ref + "'/film.avi.m[0-9][0-9][0-9] > '" + fs + "/cat'"), 0);
  EXPECT_TRUE(read_file(joined + "/film.avi") == read_file(fs + "/cat")) << "join and cat differ";
  return joined + "/film.avi";
}

}  // namespace

// The 64 MO preset, a multiple of every block size: each piece is the
// source's blocks, and so is the rebuilt file, every byte of them.
TEST_P(SharedBlocks, PiecesInWholeBlocksShareTheSourcesBlocks)
{
  LoopDisk disk(dir, GetParam());
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const int64_t S = 67108864;
  const std::string bytes = pattern_bytes((size_t)(2 * S + 12345), 5);
  const std::string source = disk.path + "/film.avi";
  write_file(source, bytes);
  ASSERT_EQ(shell("sync -f '" + source + "'"), 0);

  const std::string rebuilt = round_trip(disk.path, source, 5, S);
  EXPECT_TRUE(read_file(rebuilt) == bytes) << "the source is not rebuilt";
  const std::vector<std::string> names = piece_names("film.avi", 3);
  for (const std::string &name : names) {
    const std::string piece = disk.path + "/ours/" + name;
    const int64_t size = (int64_t)read_file(piece).size();
    EXPECT_GE(shared_bytes_of(piece), size) << name << " holds blocks of its own";
  }
  EXPECT_GE(shared_bytes_of(rebuilt), 2 * S + 12345) << "the rebuilt file holds blocks of its own";
  EXPECT_EQ(shared_bytes, 2 * (2 * S + 12345)) << "every byte of the split and the join was shared";
}

// The 1.38 MO preset is no multiple of a block: only what starts and ends
// on a block may be shared, and the bytes are still exactly GNU split's.
TEST_P(SharedBlocks, PiecesOutOfBlocksAreCopiedExactly)
{
  LoopDisk disk(dir, GetParam());
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const int64_t S = 1447034;
  const std::string bytes = pattern_bytes((size_t)(7 * S + 999), 6);
  const std::string source = disk.path + "/film.avi";
  write_file(source, bytes);
  ASSERT_EQ(shell("sync -f '" + source + "'"), 0);
  const std::string rebuilt = round_trip(disk.path, source, 0, S);
  EXPECT_TRUE(read_file(rebuilt) == bytes) << "the source is not rebuilt";
  EXPECT_EQ(kernel_bytes, 2 * (7 * S + 999)) << "every byte went through the kernel";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedBlocks, testing::Values("xfs", "btrfs"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

namespace {

ssize_t refusing_way(int, int64_t, int, size_t)
{
  errno = EINVAL;
  return -1;
}

}  // namespace

namespace {

// The most pages of one folio among the first size bytes of the file's page
// cache (the file's pages mapped, their frames looked up in
// /proc/self/pagemap and their flags in /proc/kpageflags), or -1 when the
// system does not tell (not root).
long largest_folio_pages(int fd, size_t size)
{
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return -1;
  const Descriptor frames(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  const Descriptor flags(open("/proc/kpageflags", O_RDONLY | O_CLOEXEC));
  long largest = -1, run = 0;
  for (size_t i = 0; i < size / page && frames && flags; i++) {
    volatile char touched = ((const char *)map)[i * page];
    (void)touched;
    uint64_t entry = 0, flag = 0;
    const off_t at = (off_t)(((uintptr_t)map / page + i) * sizeof entry);
    if (pread(frames.get(), &entry, sizeof entry, at) != (ssize_t)sizeof entry) break;
    const uint64_t frame = entry & ((UINT64_C(1) << 55) - 1);
    if (frame == 0 ||
        pread(flags.get(), &flag, sizeof flag, (off_t)(frame * sizeof flag)) != (ssize_t)sizeof flag)
      break;
    const uint64_t COMPOUND_TAIL = UINT64_C(1) << 16;
    run = flag & COMPOUND_TAIL ? run + 1 : 1;
    largest = std::max(largest, run);
  }
  munmap(map, size);
  return largest;
}

}  // namespace

// The page cache gives a file a folio as large as each write into it (ext4),
// and large folios cost far more than their bytes where memory comes back
// from the host: the pipe is written out WRITE_MOST bytes at a time, however
// much each call moves.
TEST(PipeCopy, WritesTheOutputInFoliosOfAtMostOneWrite)
{
  TempDir dir;
  const size_t size = 4 * MIB;
  const std::string bytes = pattern_bytes(size, 9);
  write_file(dir / "source", bytes);
  // One write of all of it shows whether this file system takes large folios.
  write_file(dir / "written", bytes);
  const Descriptor written(open((dir / "written").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(written);
  const long one_write = largest_folio_pages(written.get(), size);
  if (one_write < 0) GTEST_SKIP() << "the page flags cannot be read";
  const long most = (long)(WRITE_MOST / (size_t)sysconf(_SC_PAGESIZE));
  if (one_write <= most) GTEST_SKIP() << "this file system gives no folio larger than a write";

  const Descriptor in(open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
  const Descriptor out(open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(in && out);
  for (size_t done = 0; done < size;) {
    const ssize_t got = pipe_copy(in.get(), (int64_t)done, out.get(), MIB);
    ASSERT_GT(got, 0);
    done += (size_t)got;
  }
  EXPECT_TRUE(read_file(dir / "out") == bytes);
  const long copied = largest_folio_pages(out.get(), size);
  EXPECT_GT(copied, 0);
  EXPECT_LE(copied, most) << "a write larger than WRITE_MOST";
}

// Threads that splice at the same time each go through a pipe of their
// own: every output holds its own range of the source, never another's.
TEST(PipeCopy, ThreadsCopyingAtOnceEachGetTheirOwnBytes)
{
  TempDir dir;
  const size_t part = 2 * MIB, parts = 8;
  const std::string bytes = pattern_bytes(part * parts, 7);
  write_file(dir / "source", bytes);
  const int in = open((dir / "source").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  std::vector<std::thread> threads;
  std::vector<int> failures(parts, 0);
  for (size_t i = 0; i < parts; i++)
    threads.emplace_back([&, i] {
      const int out = open((dir / ("out" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
      for (size_t done = 0; done < part && out >= 0;) {
        const ssize_t got = pipe_copy(in, (int64_t)(i * part + done), out, 16 * KIB);
        if (got <= 0) {
          failures[i] = 1;
          break;
        }
        done += (size_t)got;
      }
      close(out);
    });
  for (std::thread &t : threads) t.join();
  close(in);
  for (size_t i = 0; i < parts; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], 0);
    EXPECT_TRUE(read_file(dir / ("out" + std::to_string(i))) == bytes.substr(i * part, part))
        << "another thread's bytes";
  }
}

// A copy side by side with others never falls back on the streams, which
// they share: a kernel's refusal is its failure, and nothing is written.
TEST(PipeCopy, ACopyBesideOthersFailsWhereTheKernelRefuses)
{
  TempDir dir;
  write_file(dir / "source", pattern_bytes(100000, 8));
  const Hooks kept = hooks;
  hooks.kernel_share = hooks.kernel_copy = nullptr;
  hooks.kernel_pipe = refusing_way;
  for (bool kernel_only : {true, false}) {
    SCOPED_TRACE(kernel_only ? "beside others" : "alone");
    FILE *in = fopen((dir / "source").c_str(), "rb");
    FILE *out = fopen((dir / "out").c_str(), "wb");
    ASSERT_TRUE(in && out);
    BlockCopy c;
    copy_from(c, in, 100000);
    c.kernel_only = kernel_only;
    copy_to(c, out, 100000);
    size_t got = 0;
    const CopyResult result = copy_block(c, 100000, &got);
    fclose(out);
    fclose(in);
    if (kernel_only) {
      EXPECT_EQ(result, COPY_WRITE_FAILED);
      EXPECT_EQ(c.error, EINVAL);
      EXPECT_EQ(read_file(dir / "out"), "");
    } else {
      EXPECT_EQ(result, COPY_DONE) << "the streams take over";
      EXPECT_GT(got, 0u);
    }
  }
  hooks = kept;
}
