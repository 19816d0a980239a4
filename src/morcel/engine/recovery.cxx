#include "recovery.h"

#include "files.h"
#include "gf16.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace recovery {

namespace {

using Id = std::array<uint8_t, 16>;

constexpr uint8_t magic[8] = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
constexpr char type_main[] = "PAR 2.0\0Main\0\0\0\0";
constexpr char type_file[] = "PAR 2.0\0FileDesc";
constexpr char type_ifsc[] = "PAR 2.0\0IFSC\0\0\0\0";
constexpr char type_recovery[] = "PAR 2.0\0RecvSlic";
constexpr char type_creator[] = "PAR 2.0\0Creator\0";
constexpr char creator[] = "Morcelix";
constexpr size_t header_size = 64;
constexpr uint32_t max_slices = 32768;   // input slices: as many as constants
constexpr uint32_t max_recovery = 32768;
// Memory for the slices' windows: the sums being made, the data they are
// made of; both well under 256 MiB whatever the set.
constexpr size_t output_budget = 128u << 20;
constexpr size_t input_budget = 64u << 20;
constexpr size_t io_chunk = 1u << 20;

Result fail(Outcome outcome, const std::string &file = {}, int error = 0)
{
  Result r;
  r.outcome = outcome;
  r.file = file;
  r.error = error;
  return r;
}

void put64(uint8_t *p, uint64_t v)
{
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put32(uint8_t *p, uint32_t v)
{
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t get64(const uint8_t *p)
{
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
uint32_t get32(const uint8_t *p)
{
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
uint64_t round4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

bool stopped(const Progress &progress)
{
  return progress.stop && progress.stop->load(std::memory_order_relaxed);
}
void report(const Progress &progress, double fraction)
{
  if (progress.report) progress.report(fraction);
}

// MD5 from libcrypto, its context owned.
class Md5 {
public:
  Md5() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1; }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  Md5(Md5 &&other) noexcept : ctx_(other.ctx_), ok_(other.ok_) { other.ctx_ = nullptr; }
  Md5(const Md5 &) = delete;
  Md5 &operator=(const Md5 &) = delete;
  Md5 &operator=(Md5 &&) = delete;
  bool ok() const { return ok_; }
  void add(const void *data, size_t len)
  {
    if (ok_ && len) ok_ = EVP_DigestUpdate(ctx_, data, len) == 1;
  }
  bool copy_to(Md5 &other) const
  {
    other.ok_ = ok_ && EVP_MD_CTX_copy_ex(other.ctx_, ctx_) == 1;
    return other.ok_;
  }
  bool finish(uint8_t out[16])
  {
    unsigned len = 0;
    ok_ = ok_ && EVP_DigestFinal_ex(ctx_, out, &len) == 1 && len == 16;
    return ok_;
  }

private:
  EVP_MD_CTX *ctx_;
  bool ok_;
};

bool md5_of(const void *data, size_t len, uint8_t out[16])
{
  Md5 m;
  m.add(data, len);
  return m.finish(out);
}

uint32_t crc_add(uint32_t crc, const uint8_t *data, size_t len)
{
  while (len) {
    const uInt n = static_cast<uInt>(std::min<size_t>(len, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, n));
    data += n;
    len -= n;
  }
  return crc;
}

// Heap bytes without exceptions, aligned for the vector loads.
struct Buffer {
  uint8_t *data = nullptr;
  ~Buffer() { free(data); }
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  bool allocate(size_t n)
  {
    free(data);
    data = nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, 64, std::max<size_t>(n, 64)) != 0) return false;
    data = static_cast<uint8_t *>(p);
    return true;
  }
};

// Whole reads and writes at an offset; false with errno set, or errno 0
// when the file ends first.
bool read_at(int fd, uint8_t *buf, size_t len, uint64_t at, size_t *got = nullptr)
{
  size_t done = 0;
  while (done < len) {
    const ssize_t n = pread(fd, buf + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got) *got = done;
  if (done < len && !got) {
    errno = 0;
    return false;
  }
  return true;
}

bool write_at(int fd, const uint8_t *buf, size_t len, uint64_t at)
{
  size_t done = 0;
  while (done < len) {
    const ssize_t n = pwrite(fd, buf + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

Descriptor open_in(int dir, const std::string &name)
{
  return Descriptor(openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// A piece to write the recovery of: by its name, or through the
// descriptor it came with while it has none.
Descriptor open_piece(int dir, const Piece &p)
{
  if (p.fd >= 0) return Descriptor(fcntl(p.fd, F_DUPFD_CLOEXEC, 0));
  return open_in(dir, p.name);
}

// The first error of jobs run side by side.
class FirstError {
public:
  void set(const Result &r)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_.load()) {
      result_ = r;
      failed_ = true;
    }
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  Result get() const { return result_; }

private:
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
  Result result_;
};

unsigned cores()
{
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// Runs fn(0) ... fn(jobs - 1) on every core; the calling thread takes its
// share, and the whole of it when no thread can be started.
template <class F> void parallel(size_t jobs, F &&fn)
{
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t j; (j = next.fetch_add(1)) < jobs;) fn(j);
  };
  const size_t wanted = std::min<size_t>(jobs, cores());
  std::unique_ptr<std::thread[]> threads(new (std::nothrow) std::thread[wanted > 1 ? wanted - 1 : 1]);
  size_t started = 0;
  if (threads)
    for (; started + 1 < wanted; started++) {
      try {
        threads[started] = std::thread(work);
      } catch (...) {
        break;
      }
    }
  work();
  for (size_t i = 0; i < started; i++) threads[i].join();
}

// The sums at the heart of both ways: output o is the sum over the inputs
// i of coef[o * inputs + i] times input i, every input and output a slice
// of the same size. The slices go through memory a window of their bytes
// at a time, the inputs a batch at a time; read gives an input's window
// (each input's windows in order), write takes an output's.
struct Combine {
  size_t inputs = 0, outputs = 0;
  uint64_t slice = 0;
  const uint16_t *coef = nullptr;
  std::function<Result(size_t input, uint64_t at, uint8_t *buf, size_t len)> read;
  std::function<Result(size_t output, uint64_t at, const uint8_t *buf, size_t len)> write;
};

Result combine(const Combine &job, const Progress &progress, double from, double to)
{
  if (job.outputs == 0 || job.slice == 0) return {};
  uint64_t window = std::min<uint64_t>(job.slice, std::max<size_t>(output_budget / job.outputs, 64));
  window &= ~uint64_t{63};
  if (window == 0) window = job.slice;
  const size_t batch = std::max<size_t>(1, std::min<size_t>(job.inputs, input_budget / window));
  Buffer out, in;
  if (!out.allocate(job.outputs * window) || !in.allocate(batch * window))
    return fail(Outcome::no_memory);
  const gf16::Kernel kernel = gf16::best();
  constexpr size_t piece = 16 << 10;  // of a window a thread sums, small enough to stay in cache
  const uint64_t windows = (job.slice + window - 1) / window;
  const double steps = static_cast<double>(windows) * static_cast<double>(job.inputs + 1);
  double step = 0;
  FirstError error;
  for (uint64_t at = 0; at < job.slice; at += window) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(window, job.slice - at));
    memset(out.data, 0, job.outputs * window);
    for (size_t first = 0; first < job.inputs; first += batch) {
      if (stopped(progress)) return fail(Outcome::stopped);
      const size_t count = std::min(batch, job.inputs - first);
      parallel(count, [&](size_t i) {
        if (error.failed()) return;
        const Result r = job.read(first + i, at, in.data + i * window, len);
        if (!r.ok()) error.set(r);
      });
      if (error.failed()) return error.get();
      const size_t parts = (len + piece - 1) / piece;
      parallel(parts, [&](size_t p) {
        const size_t a = p * piece, n = std::min(piece, len - a);
        for (size_t i = 0; i < count; i++)
          for (size_t o = 0; o < job.outputs; o++)
            gf16::mul_add(kernel, out.data + o * window + a, in.data + i * window + a, n,
                          job.coef[o * job.inputs + first + i]);
      });
      step += static_cast<double>(count);
      report(progress, from + (to - from) * step / steps);
    }
    parallel(job.outputs, [&](size_t o) {
      if (error.failed()) return;
      const Result r = job.write(o, at, out.data + o * window, len);
      if (!r.ok()) error.set(r);
    });
    if (error.failed()) return error.get();
    step += 1;
  }
  return {};
}

// A packet's bytes: the header is filled in by seal once the body is there.
std::vector<uint8_t> packet(const char type[16], size_t body)
{
  std::vector<uint8_t> p(header_size + round4(body), 0);
  memcpy(p.data(), magic, 8);
  put64(p.data() + 8, p.size());
  memcpy(p.data() + 48, type, 16);
  return p;
}

bool seal(std::vector<uint8_t> &p, const Id &set_id)
{
  memcpy(p.data() + 32, set_id.data(), 16);
  return md5_of(p.data() + 32, p.size() - 32, p.data() + 16);
}

// File IDs are ordered as 128-bit little-endian numbers.
bool id_less(const Id &a, const Id &b)
{
  for (int i = 15; i >= 0; i--)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// A file being written under a hidden name in the folder; unless it was
// named and kept, it goes when this goes.
struct NewFile {
  int dir = -1;
  std::string hidden, name;
  Descriptor fd;
  bool named = false, kept = false;
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile()
  {
    if (kept) return;
    if (named) unlinkat(dir, name.c_str(), 0);
    else if (!hidden.empty()) unlinkat(dir, hidden.c_str(), 0);
  }
  Result create(int folder, const std::string &final_name)
  {
    dir = folder;
    name = final_name;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                    reinterpret_cast<uintptr_t>(this);
    for (int attempt = 0; attempt < 100; attempt++) {
      char suffix[7];
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      seed = seed * 6364136223846793005u + static_cast<uint64_t>(ts.tv_nsec) + 1442695040888963407u;
      for (int i = 0; i < 6; i++) suffix[i] = letters[(seed >> (10 + 6 * i)) % 62];
      suffix[6] = 0;
      const std::string candidate = std::string(".morcelix-") + suffix;
      const int f = openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (f >= 0) {
        hidden = candidate;
        fd.reset(f);
        return {};
      }
      if (errno != EEXIST) return fail(Outcome::cannot_write, name, errno);
    }
    return fail(Outcome::cannot_write, name, EEXIST);
  }
  Result put(const std::vector<uint8_t> &bytes, uint64_t at)
  {
    if (!write_at(fd.get(), bytes.data(), bytes.size(), at)) return fail(Outcome::cannot_write, name, errno);
    return {};
  }
};

struct PieceState {
  Md5 file, slice;
  uint32_t crc = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool seen = false;
};

std::string volume_name(const std::string &set_name, uint32_t first, uint32_t count, int width)
{
  char tail[64];
  snprintf(tail, sizeof tail, ".vol%0*u+%0*u.par2", width, first, width, count);
  return set_name + tail;
}

// Volumes of 1, 2, 4, ... slices, the last one taking what is left.
std::vector<std::pair<uint32_t, uint32_t>> volume_layout(uint32_t k)
{
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (uint32_t first = 0, count = 1; first < k; first += count, count *= 2)
    v.emplace_back(first, std::min(count, k - first));
  return v;
}

int name_width(uint32_t k)
{
  int width = 2;
  for (uint32_t limit = 100; k >= limit && width < 10; limit *= 10) width++;
  return width;
}

// A set of pieces being given its recovery files, step by step.
struct Writing {
  Writing(int folder, const std::vector<Piece> &set_pieces, uint32_t slices)
      : dir(folder), pieces(set_pieces), k(slices), n(set_pieces.size())
  {
  }
  int dir;
  const std::vector<Piece> &pieces;
  uint32_t k;
  size_t n;
  uint64_t slice = 0;
  uint64_t recovery_packet = 0;  // the size of each
  std::vector<std::pair<uint32_t, uint32_t>> layout;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<NewFile>> files;  // the index, then the volumes
  // Each recovery slice: its volume, its packet's place there, and the
  // packet's sum as its data is written.
  std::vector<size_t> volume_of;
  std::vector<uint64_t> packet_at;
  std::vector<Md5> packet_sums;
  std::vector<PieceState> state;
  std::vector<Id> ids;
  std::vector<std::array<uint8_t, 16>> head_sums;
  std::vector<size_t> order;  // the pieces in the order of their IDs
  std::vector<uint8_t> main;
  Id set_id;
  std::vector<uint16_t> coef;
};

// Pieces of one size but the last, none of no byte, each a name of the
// folder; k from 1 to the pieces' count.
Result check_request(const std::string &set_name, const std::vector<Piece> &pieces, uint32_t k)
{
  const size_t n = pieces.size();
  if (n == 0 || n > max_slices || k == 0 || k > n || k > max_recovery || set_name.empty())
    return fail(Outcome::bad_request);
  const uint64_t size = pieces[0].size;
  for (size_t i = 0; i < n; i++) {
    const uint64_t s = pieces[i].size;
    if (s == 0 || (i + 1 < n ? s != size : s > size) || pieces[i].name.empty() ||
        pieces[i].name.find('/') != std::string::npos)
      return fail(Outcome::bad_request, pieces[i].name);
  }
  return {};
}

// The recovery files, hidden until all are written, and where each
// recovery slice goes in them.
Result create_recovery_files(Writing &w, const std::string &set_name)
{
  w.layout = volume_layout(w.k);
  w.names = recovery_names(set_name, w.k);
  for (const std::string &name : w.names) {
    std::unique_ptr<NewFile> f(new (std::nothrow) NewFile);
    if (!f) return fail(Outcome::no_memory);
    const Result r = f->create(w.dir, name);
    if (!r.ok()) return r;
    w.files.push_back(std::move(f));
  }
  w.recovery_packet = header_size + 4 + w.slice;
  w.volume_of.resize(w.k);
  w.packet_at.resize(w.k);
  for (size_t v = 0; v < w.layout.size(); v++)
    for (uint32_t e = w.layout[v].first; e < w.layout[v].first + w.layout[v].second; e++) {
      w.volume_of[e] = v + 1;
      w.packet_at[e] = (e - w.layout[v].first) * w.recovery_packet;
    }
  w.packet_sums = std::vector<Md5>(w.k);
  w.state = std::vector<PieceState>(w.n);
  for (auto &s : w.state)
    if (!s.file.ok() || !s.slice.ok()) return fail(Outcome::no_memory);
  return {};
}

// A piece's ID, from its first 16 KiB, its length and its name; the piece
// as it is now, which it must stay while it is read through.
Result read_head(int dir, const Piece &p, PieceState &s, Id &id_out, std::array<uint8_t, 16> &head_sum)
{
  Descriptor fd = open_piece(dir, p);
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) return fail(Outcome::cannot_read, p.name, errno);
  if (static_cast<uint64_t>(st.st_size) != p.size) return fail(Outcome::changed, p.name);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.seen = true;
  uint8_t head[16384];
  const size_t first = static_cast<size_t>(std::min<uint64_t>(sizeof head, p.size));
  if (!read_at(fd.get(), head, first, 0))
    return errno ? fail(Outcome::cannot_read, p.name, errno) : fail(Outcome::changed, p.name);
  uint8_t length[8];
  put64(length, p.size);
  Md5 id;
  if (!md5_of(head, first, head_sum.data())) return fail(Outcome::no_memory);
  id.add(head_sum.data(), 16);
  id.add(length, 8);
  id.add(p.name.data(), p.name.size());
  if (!id.finish(id_out.data())) return fail(Outcome::no_memory);
  return {};
}

// The IDs' order is the set's, which gives each piece its constant, and the
// main packet that holds them gives the set its ID: all known before the
// pieces are read through.
Result identify_set(Writing &w)
{
  w.ids.resize(w.n);
  w.head_sums.resize(w.n);
  FirstError error;
  parallel(w.n, [&](size_t i) {
    const Result r = read_head(w.dir, w.pieces[i], w.state[i], w.ids[i], w.head_sums[i]);
    if (!r.ok()) error.set(r);
  });
  if (error.failed()) return error.get();
  w.order.resize(w.n);
  for (size_t i = 0; i < w.n; i++) w.order[i] = i;
  std::sort(w.order.begin(), w.order.end(), [&](size_t a, size_t b) { return id_less(w.ids[a], w.ids[b]); });
  for (size_t j = 1; j < w.n; j++)
    if (!id_less(w.ids[w.order[j - 1]], w.ids[w.order[j]]))
      return fail(Outcome::bad_request, w.pieces[w.order[j]].name);
  w.main = packet(type_main, 12 + 16 * w.n);
  put64(w.main.data() + header_size, w.slice);
  put32(w.main.data() + header_size + 8, static_cast<uint32_t>(w.n));
  for (size_t j = 0; j < w.n; j++)
    memcpy(w.main.data() + header_size + 12 + 16 * j, w.ids[w.order[j]].data(), 16);
  if (!md5_of(w.main.data() + header_size, w.main.size() - header_size, w.set_id.data()) ||
      !seal(w.main, w.set_id))
    return fail(Outcome::no_memory);
  return {};
}

// Recovery slice e is the sum of the pieces, each times its constant to
// the power e; each packet's sum begins with what comes before its data.
Result start_recovery_slices(Writing &w)
{
  std::vector<uint16_t> constants(w.n);
  w.coef.resize(static_cast<size_t>(w.k) * w.n);
  gf16::input_constants(constants.data(), static_cast<uint32_t>(w.n));
  for (size_t j = 0; j < w.n; j++)
    for (uint32_t e = 0; e < w.k; e++) w.coef[e * w.n + w.order[j]] = gf16::power(constants[j], e);
  for (uint32_t e = 0; e < w.k; e++) {
    uint8_t exponent[4];
    put32(exponent, e);
    w.packet_sums[e].add(w.set_id.data(), 16);
    w.packet_sums[e].add(type_recovery, 16);
    w.packet_sums[e].add(exponent, 4);
    if (!w.packet_sums[e].ok()) return fail(Outcome::no_memory);
  }
  return {};
}

// A window of piece i, zeros past its end, summed as it goes by; the piece
// must still be the one first read.
Result read_piece(Writing &w, size_t i, uint64_t at, uint8_t *buf, size_t len)
{
  const Piece &p = w.pieces[i];
  PieceState &s = w.state[i];
  Descriptor fd = open_piece(w.dir, p);
  struct stat st;
  if (!fd) return fail(Outcome::cannot_read, p.name, errno);
  if (fstat(fd.get(), &st) != 0) return fail(Outcome::cannot_read, p.name, errno);
  if (static_cast<uint64_t>(st.st_size) != p.size || st.st_dev != s.dev || st.st_ino != s.ino)
    return fail(Outcome::changed, p.name);
  const size_t real = at < p.size ? static_cast<size_t>(std::min<uint64_t>(len, p.size - at)) : 0;
  if (real && !read_at(fd.get(), buf, real, at))
    return errno ? fail(Outcome::cannot_read, p.name, errno) : fail(Outcome::changed, p.name);
  memset(buf + real, 0, len - real);
  s.file.add(buf, real);
  s.slice.add(buf, len);
  s.crc = crc_add(s.crc, buf, len);
  return {};
}

// The pieces read through once: their sums, and the recovery slices'
// data written in place in the volumes.
Result write_recovery_slices(Writing &w, const Progress &progress)
{
  Combine job;
  job.inputs = w.n;
  job.outputs = w.k;
  job.slice = w.slice;
  job.coef = w.coef.data();
  job.read = [&](size_t i, uint64_t at, uint8_t *buf, size_t len) { return read_piece(w, i, at, buf, len); };
  job.write = [&](size_t e, uint64_t at, const uint8_t *buf, size_t len) -> Result {
    NewFile &f = *w.files[w.volume_of[e]];
    w.packet_sums[e].add(buf, len);
    if (!write_at(f.fd.get(), buf, len, w.packet_at[e] + header_size + 4 + at))
      return fail(Outcome::cannot_write, f.name, errno);
    return {};
  };
  return combine(job, progress, 0.0, 0.97);
}

// The critical packets: the main one, each piece's description and slice
// sums, and the creator's.
Result critical_packets(Writing &w, std::vector<uint8_t> &critical)
{
  critical = w.main;
  for (size_t j = 0; j < w.n; j++) {
    const size_t i = w.order[j];
    const Piece &p = w.pieces[i];
    std::vector<uint8_t> d = packet(type_file, 56 + p.name.size());
    uint8_t *b = d.data() + header_size;
    memcpy(b, w.ids[i].data(), 16);
    if (!w.state[i].file.finish(b + 16)) return fail(Outcome::no_memory);
    memcpy(b + 32, w.head_sums[i].data(), 16);
    put64(b + 48, p.size);
    memcpy(b + 56, p.name.data(), p.name.size());
    std::vector<uint8_t> c = packet(type_ifsc, 16 + 20);
    memcpy(c.data() + header_size, w.ids[i].data(), 16);
    if (!w.state[i].slice.finish(c.data() + header_size + 16)) return fail(Outcome::no_memory);
    put32(c.data() + header_size + 32, w.state[i].crc);
    if (!seal(d, w.set_id) || !seal(c, w.set_id)) return fail(Outcome::no_memory);
    critical.insert(critical.end(), d.begin(), d.end());
    critical.insert(critical.end(), c.begin(), c.end());
  }
  std::vector<uint8_t> made_by = packet(type_creator, sizeof creator - 1);
  memcpy(made_by.data() + header_size, creator, sizeof creator - 1);
  if (!seal(made_by, w.set_id)) return fail(Outcome::no_memory);
  critical.insert(critical.end(), made_by.begin(), made_by.end());
  return {};
}

// The critical packets in the index and again after the slices of each
// volume, as the tools of the format expect to find them; each recovery
// packet's header, its sum known at last.
Result write_packets(Writing &w, const std::vector<uint8_t> &critical)
{
  Result r;
  if (!(r = w.files[0]->put(critical, 0)).ok()) return r;
  for (uint32_t e = 0; e < w.k; e++) {
    std::vector<uint8_t> h(header_size + 4);
    memcpy(h.data(), magic, 8);
    put64(h.data() + 8, w.recovery_packet);
    if (!w.packet_sums[e].finish(h.data() + 16)) return fail(Outcome::no_memory);
    memcpy(h.data() + 32, w.set_id.data(), 16);
    memcpy(h.data() + 48, type_recovery, 16);
    put32(h.data() + 64, e);
    if (!(r = w.files[w.volume_of[e]]->put(h, w.packet_at[e])).ok()) return r;
  }
  for (size_t v = 0; v < w.layout.size(); v++)
    if (!(r = w.files[v + 1]->put(critical, w.layout[v].second * w.recovery_packet)).ok()) return r;
  return {};
}

// Flushed, then named: a name never shows a file not wholly on the disk.
Result name_recovery_files(Writing &w)
{
  for (auto &f : w.files)
    if (fsync(f->fd.get()) != 0) return fail(Outcome::cannot_write, f->name, errno);
  for (auto &f : w.files) {
    if (renameat2(w.dir, f->hidden.c_str(), w.dir, f->name.c_str(), RENAME_NOREPLACE) != 0)
      return fail(errno == EEXIST ? Outcome::exists : Outcome::cannot_write, f->name, errno);
    f->named = true;
  }
  if (fsync(w.dir) != 0) return fail(Outcome::cannot_write, w.names[0], errno);
  for (auto &f : w.files) f->kept = true;
  return {};
}

Result write_recovery_unsafe(int dir, const std::string &set_name, const std::vector<Piece> &pieces,
                             uint32_t k, const Progress &progress)
{
  Result r = check_request(set_name, pieces, k);
  if (!r.ok()) return r;
  Writing w(dir, pieces, k);
  w.slice = round4(pieces[0].size);
  std::vector<uint8_t> critical;
  if (!(r = create_recovery_files(w, set_name)).ok() || !(r = identify_set(w)).ok() ||
      !(r = start_recovery_slices(w)).ok() || !(r = write_recovery_slices(w, progress)).ok() ||
      !(r = critical_packets(w, critical)).ok() || !(r = write_packets(w, critical)).ok())
    return r;
  if (stopped(progress)) return fail(Outcome::stopped);
  if (!(r = name_recovery_files(w)).ok()) return r;
  report(progress, 1.0);
  return {};
}

// Where the next packet may start at or after from: the next place of the
// magic bytes, or the end.
uint64_t find_magic(int fd, uint64_t from, uint64_t end, uint8_t *buf)
{
  while (from + 8 <= end) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(io_chunk, end - from));
    if (!read_at(fd, buf, want, from, &got) || got < 8) return end;
    for (size_t i = 0; i + 8 <= got; i++)
      if (buf[i] == 'P' && memcmp(buf + i, magic, 8) == 0) return from + i;
    from += got - 7;
  }
  return end;
}

// What the recovery files say, packet by packet, for each set they name.
struct Found {
  std::vector<uint8_t> main;  // body
  std::map<Id, std::vector<uint8_t>> descriptions, checksums;  // bodies by file ID
  std::map<uint32_t, RecoverySlice> recovery;
  std::map<uint32_t, uint64_t> recovery_size;
};

// The body of the packet at at whose header is h, when its sum is right.
// Descriptions are small; what claims more is not one of them.
Result read_body(int fd, const std::string &name, const uint8_t *h, uint64_t at, uint64_t len,
                        std::vector<uint8_t> &body, bool &good)
{
  good = len <= (64u << 20);
  if (!good) return {};
  body.resize(static_cast<size_t>(len - header_size));
  if (!read_at(fd, body.data(), body.size(), at + header_size)) return fail(Outcome::cannot_read, name, errno);
  uint8_t sum[16];
  Md5 m;
  m.add(h + 32, 32);
  m.add(body.data(), body.size());
  good = m.finish(sum) && memcmp(sum, h + 16, 16) == 0;
  return {};
}

// The exponent of the recovery packet at at, read through for its sum.
Result read_recovery_packet(int fd, const std::string &name, const uint8_t *h, uint64_t at, uint64_t len,
                            uint8_t *buf, uint32_t &exponent, bool &good)
{
  good = len >= header_size + 4;
  Md5 m;
  m.add(h + 32, 32);
  for (uint64_t p = at + header_size; good && p < at + len;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(io_chunk, at + len - p));
    if (!read_at(fd, buf, n, p)) return fail(Outcome::cannot_read, name, errno);
    if (p == at + header_size) exponent = get32(buf);
    m.add(buf, n);
    p += n;
  }
  uint8_t sum[16];
  good = good && m.finish(sum) && memcmp(sum, h + 16, 16) == 0;
  return {};
}

// A sound packet noted for the set it names: the first main packet, each
// file's description and slice sums, each recovery slice once.
void note_packet(std::map<Id, Found> &sets, std::vector<Id> &order, const uint8_t *h, std::vector<uint8_t> &body,
                 bool is_recovery, uint32_t exponent, const std::string &name, uint64_t at, uint64_t len)
{
  Id set;
  memcpy(set.data(), h + 32, 16);
  if (sets.find(set) == sets.end()) order.push_back(set);
  Found &f = sets[set];
  const uint8_t *type = h + 48;
  if (memcmp(type, type_main, 16) == 0) {
    if (f.main.empty()) f.main = std::move(body);
  } else if (memcmp(type, type_file, 16) == 0 && body.size() >= 56) {
    Id id;
    memcpy(id.data(), body.data(), 16);
    f.descriptions.emplace(id, std::move(body));
  } else if (memcmp(type, type_ifsc, 16) == 0 && body.size() >= 16) {
    Id id;
    memcpy(id.data(), body.data(), 16);
    f.checksums.emplace(id, std::move(body));
  } else if (is_recovery) {
    RecoverySlice s;
    s.exponent = exponent;
    s.file = name;
    s.offset = at + header_size + 4;
    if (f.recovery.emplace(exponent, s).second) f.recovery_size[exponent] = len - header_size - 4;
  }
}

Result read_packets(int dir, const std::string &name, std::map<Id, Found> &sets, std::vector<Id> &order,
                    uint8_t *buf, const Progress &progress)
{
  Descriptor fd = open_in(dir, name);
  if (!fd) return fail(Outcome::cannot_read, name, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return fail(Outcome::cannot_read, name, errno);
  if (!S_ISREG(st.st_mode)) return {};
  const uint64_t end = static_cast<uint64_t>(st.st_size);
  uint64_t at = find_magic(fd.get(), 0, end, buf);
  while (at + header_size <= end) {
    if (stopped(progress)) return fail(Outcome::stopped);
    uint8_t h[header_size];
    if (!read_at(fd.get(), h, header_size, at)) return fail(Outcome::cannot_read, name, errno);
    const uint64_t len = get64(h + 8);
    bool good = memcmp(h, magic, 8) == 0 && len >= header_size && len % 4 == 0 && len <= end - at;
    const bool is_recovery = good && memcmp(h + 48, type_recovery, 16) == 0;
    std::vector<uint8_t> body;
    uint32_t exponent = 0;
    Result r;
    if (good && !is_recovery) r = read_body(fd.get(), name, h, at, len, body, good);
    else if (is_recovery) r = read_recovery_packet(fd.get(), name, h, at, len, buf, exponent, good);
    if (!r.ok()) return r;
    if (!good) {
      at = find_magic(fd.get(), at + 1, end, buf);
      continue;
    }
    note_packet(sets, order, h, body, is_recovery, exponent, name, at, len);
    at += len;
  }
  return {};
}

// Checks a file of the set in the folder: its size and sum, and when they
// are wrong, each of its slices in place against its sum and CRC.
Result check_file(int dir, uint64_t slice, SetFile &f, uint8_t *buf, const Progress &progress)
{
  f.slice_ok.assign(f.slices, 0);
  Descriptor fd = open_in(dir, f.name);
  if (!fd) {
    if (errno == ENOENT) return {};
    return fail(Outcome::cannot_read, f.name, errno);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return fail(Outcome::cannot_read, f.name, errno);
  if (!S_ISREG(st.st_mode)) return {};
  f.present = true;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  Md5 whole;
  for (uint32_t s = 0; s < f.slices; s++) {
    const uint64_t from = s * slice;
    const uint64_t real = std::min(slice, f.size - from);
    Md5 part;
    uint32_t crc = 0;
    bool whole_slice = true;
    for (uint64_t p = 0; p < slice; p += io_chunk) {
      if (stopped(progress)) return fail(Outcome::stopped);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(io_chunk, slice - p));
      size_t got = 0;
      const size_t want = p < real ? static_cast<size_t>(std::min<uint64_t>(n, real - p)) : 0;
      if (want && !read_at(fd.get(), buf, want, from + p, &got)) return fail(Outcome::cannot_read, f.name, errno);
      if (got < want) whole_slice = false;
      whole.add(buf, got);
      memset(buf + got, 0, n - got);
      part.add(buf, n);
      crc = crc_add(crc, buf, n);
    }
    uint8_t sum[16];
    if (!part.finish(sum) || !whole.ok()) return fail(Outcome::no_memory);
    f.slice_ok[s] = whole_slice && f.has_checksums && memcmp(sum, &f.slice_md5[16 * s], 16) == 0 &&
                    crc == f.slice_crc[s];
  }
  uint8_t sum[16];
  if (!whole.finish(sum)) return fail(Outcome::no_memory);
  f.intact = size == f.size && memcmp(sum, f.md5, 16) == 0;
  if (f.intact) f.slice_ok.assign(f.slices, 1);
  return {};
}

bool valid_name(const std::string &name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The recovery files of the set in the folder: the index first, then the
// volumes in name order.
Result list_recovery_files(int dir, const std::string &set_name, std::vector<std::string> &names)
{
  const std::string index = set_name + ".par2";
  Descriptor copy(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR *d = copy ? fdopendir(copy.get()) : nullptr;
  if (!d) return fail(Outcome::cannot_read, set_name, errno);
  copy.release();  // the listing's now, closed with it
  while (dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != index && n.size() > set_name.size() + 6 && n.compare(0, set_name.size() + 1, set_name + ".") == 0 &&
        n.compare(n.size() - 5, 5, ".par2") == 0)
      names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  names.insert(names.begin(), index);
  return {};
}

// Every packet of those files, by the set it names; a file missing is
// passed over.
Result read_all_packets(int dir, const std::vector<std::string> &names, std::map<Id, Found> &sets,
                        std::vector<Id> &seen, const Progress &progress)
{
  Buffer buf;
  if (!buf.allocate(io_chunk)) return fail(Outcome::no_memory);
  for (const std::string &name : names) {
    const Result r = read_packets(dir, name, sets, seen, buf.data, progress);
    if (!r.ok() && !(r.outcome == Outcome::cannot_read && r.error == ENOENT)) return r;
  }
  return {};
}

// The set: the first whose main packet was found, or null.
const Found *first_set(std::map<Id, Found> &sets, const std::vector<Id> &seen)
{
  for (const Id &id : seen)
    if (!sets[id].main.empty()) return &sets[id];
  return nullptr;
}

// A file as its description packet gives it; its name is checked after.
SetFile described_file(const std::vector<uint8_t> &b)
{
  SetFile f;
  memcpy(f.md5, b.data() + 16, 16);
  memcpy(f.md5_16k, b.data() + 32, 16);
  f.size = get64(b.data() + 48);
  f.name.assign(reinterpret_cast<const char *>(b.data() + 56), b.size() - 56);
  f.name.erase(std::find(f.name.begin(), f.name.end(), '\0'), f.name.end());
  return f;
}

// The sums and CRCs of the file's n slices, when its checksum packet holds
// them all.
void take_checksums(const Found &found, const Id &id, uint64_t n, SetFile &f)
{
  const auto c = found.checksums.find(id);
  if (c == found.checksums.end() || c->second.size() < 16 + 20 * n) return;
  f.has_checksums = true;
  f.slice_md5.resize(16 * n);
  f.slice_crc.resize(n);
  for (uint64_t s = 0; s < n; s++) {
    memcpy(&f.slice_md5[16 * s], c->second.data() + 16 + 20 * s, 16);
    f.slice_crc[s] = get32(c->second.data() + 32 + 20 * s);
  }
}

// The set's files in its order, each with its place among the slices, and
// the intact recovery slices of its slice size.
Result describe_set(const Found *found, const std::string &index, SetState &state)
{
  if (!found || found->main.size() < 12) return fail(Outcome::no_index, index);
  const uint8_t *m = found->main.data();
  state.slice_size = get64(m);
  const uint32_t count = get32(m + 8);
  if (state.slice_size == 0 || state.slice_size % 4 || (found->main.size() - 12) / 16 < count)
    return fail(Outcome::no_index, index);
  uint64_t slices = 0;
  for (uint32_t i = 0; i < count; i++) {
    Id id;
    memcpy(id.data(), m + 12 + 16 * i, 16);
    const auto d = found->descriptions.find(id);
    if (d == found->descriptions.end()) return fail(Outcome::no_index, index);
    SetFile f = described_file(d->second);
    if (!valid_name(f.name)) return fail(Outcome::no_index, index);
    const uint64_t n = (f.size + state.slice_size - 1) / state.slice_size;
    if (n > max_slices || slices + n > max_slices) return fail(Outcome::no_index, index);
    f.first_slice = static_cast<uint32_t>(slices);
    f.slices = static_cast<uint32_t>(n);
    slices += n;
    take_checksums(*found, id, n, f);
    state.files.push_back(std::move(f));
  }
  for (const auto &r : found->recovery)
    if (found->recovery_size.at(r.first) == state.slice_size) state.recovery.push_back(r.second);
  return {};
}

// Each file checked on a core of its own.
Result check_files(int dir, SetState &state, const Progress &progress)
{
  FirstError error;
  parallel(state.files.size(), [&](size_t i) {
    if (error.failed()) return;
    Buffer b;
    if (!b.allocate(io_chunk)) return error.set(fail(Outcome::no_memory));
    const Result r = check_file(dir, state.slice_size, state.files[i], b.data, progress);
    if (!r.ok()) error.set(r);
  });
  if (error.failed()) return error.get();
  for (const SetFile &f : state.files)
    for (uint8_t ok : f.slice_ok) state.slices_needed += ok ? 0 : 1;
  return {};
}

Result check_set_unsafe(int dir, const std::string &set_name, SetState &state, const Progress &progress)
{
  state = SetState();
  std::vector<std::string> names;
  Result r = list_recovery_files(dir, set_name, names);
  if (!r.ok()) return r;
  std::map<Id, Found> sets;
  std::vector<Id> seen;
  if (!(r = read_all_packets(dir, names, sets, seen, progress)).ok()) return r;
  report(progress, 0.2);
  if (!(r = describe_set(first_set(sets, seen), set_name + ".par2", state)).ok()) return r;
  if (!(r = check_files(dir, state, progress)).ok()) return r;
  report(progress, 1.0);
  return {};
}

// The inverse of the square matrix a (n by n, row major), in place; false
// when it has none.
bool invert(std::vector<uint16_t> &a, size_t n)
{
  std::vector<uint16_t> inv(n * n, 0);
  for (size_t i = 0; i < n; i++) inv[i * n + i] = 1;
  for (size_t col = 0; col < n; col++) {
    size_t pivot = col;
    while (pivot < n && a[pivot * n + col] == 0) pivot++;
    if (pivot == n) return false;
    if (pivot != col)
      for (size_t j = 0; j < n; j++) {
        std::swap(a[pivot * n + j], a[col * n + j]);
        std::swap(inv[pivot * n + j], inv[col * n + j]);
      }
    const uint16_t scale = gf16::div(1, a[col * n + col]);
    for (size_t j = 0; j < n; j++) {
      a[col * n + j] = gf16::mul(a[col * n + j], scale);
      inv[col * n + j] = gf16::mul(inv[col * n + j], scale);
    }
    for (size_t row = 0; row < n; row++) {
      const uint16_t f = a[row * n + col];
      if (row == col || f == 0) continue;
      for (size_t j = 0; j < n; j++) {
        a[row * n + j] ^= gf16::mul(f, a[col * n + j]);
        inv[row * n + j] ^= gf16::mul(f, inv[col * n + j]);
      }
    }
  }
  a.swap(inv);
  return true;
}

Result verify_rebuilt(const SetFile &f, int fd, uint8_t *buf)
{
  Md5 m;
  for (uint64_t p = 0; p < f.size; p += io_chunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(io_chunk, f.size - p));
    if (!read_at(fd, buf, n, p)) return fail(Outcome::cannot_write, f.name, errno);
    m.add(buf, n);
  }
  uint8_t sum[16];
  if (!m.finish(sum)) return fail(Outcome::no_memory);
  if (memcmp(sum, f.md5, 16) != 0) return fail(Outcome::not_rebuilt, f.name);
  if (fsync(fd) != 0) return fail(Outcome::cannot_write, f.name, errno);
  return {};
}

// A repair's equations: every slice of the set in its place, the lost ones
// the unknowns; the recovery slices kept to solve them; and what gives each
// lost slice of a file to rebuild from the intact slices and those.
struct Repair {
  Repair(int folder, const SetState &set_state) : dir(folder), state(set_state) {}
  int dir;
  const SetState &state;
  std::vector<int> target_of;  // each file's descriptor to write, or -1
  std::vector<uint32_t> lost, known;
  std::vector<size_t> file_of;  // of each slice of the set
  std::vector<uint16_t> constants;
  std::vector<size_t> rows;      // places in state.recovery of the slices kept
  std::vector<uint16_t> solved;  // the inverse of their rows over the lost slices
  std::vector<size_t> outputs;   // places in lost
  size_t inputs = 0;             // the intact slices, then the recovery slices kept
  std::vector<uint16_t> coef;
};

// Each target a file of the set, once, with a descriptor.
Result take_targets(Repair &p, const std::vector<Target> &targets)
{
  p.target_of.assign(p.state.files.size(), -1);
  for (const Target &t : targets) {
    if (t.file >= p.state.files.size() || p.target_of[t.file] >= 0 || t.fd < 0)
      return fail(Outcome::bad_request);
    p.target_of[t.file] = t.fd;
  }
  return {};
}

// Every lost slice of the set is an unknown of the equations, whichever
// files are rebuilt; with fewer equations than unknowns nothing is written.
Result find_lost(Repair &p)
{
  for (size_t i = 0; i < p.state.files.size(); i++) {
    const SetFile &f = p.state.files[i];
    for (uint32_t s = 0; s < f.slices; s++) {
      (f.slice_ok[s] ? p.known : p.lost).push_back(f.first_slice + s);
      p.file_of.push_back(i);
    }
  }
  if (p.lost.size() > p.state.recovery.size()) return fail(Outcome::too_few);
  const size_t total = p.file_of.size();
  p.constants.resize(total);
  gf16::input_constants(p.constants.data(), static_cast<uint32_t>(total));
  return {};
}

// The row of a recovery slice over the slices given.
uint16_t coefficient(const Repair &p, uint32_t slice, size_t recovery)
{
  return gf16::power(p.constants[slice], p.state.recovery[recovery].exponent);
}

// The equations of the first recovery slices that make them solvable: a
// slice whose row depends on those kept is passed over. Then their inverse.
Result solve(Repair &p)
{
  const size_t m = p.lost.size();
  std::vector<uint16_t> reduced;  // the kept rows, in echelon form
  std::vector<size_t> pivots;
  for (size_t r = 0; r < p.state.recovery.size() && p.rows.size() < m; r++) {
    std::vector<uint16_t> row(m);
    for (size_t j = 0; j < m; j++) row[j] = coefficient(p, p.lost[j], r);
    for (size_t k = 0; k < pivots.size(); k++) {
      const uint16_t f = row[pivots[k]];
      if (f)
        for (size_t j = 0; j < m; j++) row[j] ^= gf16::mul(f, reduced[k * m + j]);
    }
    size_t at = 0;
    while (at < m && row[at] == 0) at++;
    if (at == m) continue;
    const uint16_t scale = gf16::div(1, row[at]);
    for (auto &v : row) v = gf16::mul(v, scale);
    reduced.insert(reduced.end(), row.begin(), row.end());
    pivots.push_back(at);
    p.rows.push_back(r);
  }
  if (p.rows.size() < m) return fail(Outcome::too_few);
  p.solved.resize(m * m);
  for (size_t r = 0; r < m; r++)
    for (size_t j = 0; j < m; j++) p.solved[r * m + j] = coefficient(p, p.lost[j], p.rows[r]);
  if (m && !invert(p.solved, m)) return fail(Outcome::too_few);
  return {};
}

// Outputs: the lost slices of the files to rebuild. Inputs: the intact
// slices, then the recovery slices kept.
void rebuilding_sums(Repair &p)
{
  const size_t m = p.lost.size();
  for (size_t j = 0; j < m; j++)
    if (p.target_of[p.file_of[p.lost[j]]] >= 0) p.outputs.push_back(j);
  p.inputs = p.known.size() + m;
  p.coef.assign(p.outputs.size() * p.inputs, 0);
  std::vector<uint16_t> powers(m);
  for (size_t i = 0; i < p.known.size(); i++) {
    for (size_t r = 0; r < m; r++) powers[r] = coefficient(p, p.known[i], p.rows[r]);
    for (size_t o = 0; o < p.outputs.size(); o++) {
      uint16_t c = 0;
      for (size_t r = 0; r < m; r++) c ^= gf16::mul(p.solved[p.outputs[o] * m + r], powers[r]);
      p.coef[o * p.inputs + i] = c;
    }
  }
  for (size_t o = 0; o < p.outputs.size(); o++)
    for (size_t r = 0; r < m; r++) p.coef[o * p.inputs + p.known.size() + r] = p.solved[p.outputs[o] * m + r];
}

// Input i's window: a recovery slice kept, or an intact slice (zeros past
// its file's end), which is copied as it goes by when its file is rebuilt.
Result read_input(const Repair &p, size_t i, uint64_t at, uint8_t *buf, size_t len)
{
  if (i >= p.known.size()) {
    const RecoverySlice &r = p.state.recovery[p.rows[i - p.known.size()]];
    Descriptor fd = open_in(p.dir, r.file);
    if (!fd || !read_at(fd.get(), buf, len, r.offset + at)) return fail(Outcome::cannot_read, r.file, errno);
    return {};
  }
  const size_t fi = p.file_of[p.known[i]];
  const SetFile &f = p.state.files[fi];
  const uint64_t from = static_cast<uint64_t>(p.known[i] - f.first_slice) * p.state.slice_size + at;
  const size_t real = from < f.size ? static_cast<size_t>(std::min<uint64_t>(len, f.size - from)) : 0;
  Descriptor fd = open_in(p.dir, f.name);
  if (!fd || (real && !read_at(fd.get(), buf, real, from))) return fail(Outcome::cannot_read, f.name, errno);
  memset(buf + real, 0, len - real);
  if (p.target_of[fi] >= 0 && real && !write_at(p.target_of[fi], buf, real, from))
    return fail(Outcome::cannot_write, f.name, errno);
  return {};
}

// Output o's window: the part of a lost slice within its file.
Result write_output(const Repair &p, size_t o, uint64_t at, const uint8_t *buf, size_t len)
{
  const uint32_t s = p.lost[p.outputs[o]];
  const size_t fi = p.file_of[s];
  const SetFile &f = p.state.files[fi];
  const uint64_t from = static_cast<uint64_t>(s - f.first_slice) * p.state.slice_size + at;
  const size_t real = from < f.size ? static_cast<size_t>(std::min<uint64_t>(len, f.size - from)) : 0;
  if (real && !write_at(p.target_of[fi], buf, real, from)) return fail(Outcome::cannot_write, f.name, errno);
  return {};
}

// The lost slices of the files to rebuild, summed from the intact ones
// and the recovery slices kept; the intact ones copied on the way.
Result rebuild_lost(const Repair &p, const Progress &progress)
{
  if (p.outputs.empty()) return {};
  Combine job;
  job.inputs = p.inputs;
  job.outputs = p.outputs.size();
  job.slice = p.state.slice_size;
  job.coef = p.coef.data();
  job.read = [&](size_t i, uint64_t at, uint8_t *buf, size_t len) { return read_input(p, i, at, buf, len); };
  job.write = [&](size_t o, uint64_t at, const uint8_t *buf, size_t len) { return write_output(p, o, at, buf, len); };
  return combine(job, progress, 0.0, 0.95);
}

// Nothing lost in the files to rebuild: their slices are copied all the
// same, as they are in the folder.
Result copy_intact(const Repair &p, const SetFile &f, int fd_out, uint8_t *buf)
{
  const uint64_t slice = p.state.slice_size;
  for (uint32_t s = 0; s < f.slices; s++)
    for (uint64_t at = 0; at < slice; at += io_chunk) {
      const uint64_t from = s * slice + at;
      if (from >= f.size) break;
      const size_t n = static_cast<size_t>(std::min<uint64_t>({io_chunk, slice - at, f.size - from}));
      Descriptor fd = open_in(p.dir, f.name);
      if (!fd || !read_at(fd.get(), buf, n, from)) return fail(Outcome::cannot_read, f.name, errno);
      if (!write_at(fd_out, buf, n, from)) return fail(Outcome::cannot_write, f.name, errno);
    }
  return {};
}

Result repair_unsafe(int dir, const SetState &state, const std::vector<Target> &targets, const Progress &progress)
{
  Repair p(dir, state);
  Result r;
  if (!(r = take_targets(p, targets)).ok() || !(r = find_lost(p)).ok() || !(r = solve(p)).ok()) return r;
  rebuilding_sums(p);
  for (const Target &t : targets)
    if (ftruncate(t.fd, static_cast<off_t>(state.files[t.file].size)) != 0)
      return fail(Outcome::cannot_write, state.files[t.file].name, errno);
  if (!(r = rebuild_lost(p, progress)).ok()) return r;
  Buffer buf;
  if (!buf.allocate(io_chunk)) return fail(Outcome::no_memory);
  for (const Target &t : targets) {
    const SetFile &f = state.files[t.file];
    if (p.outputs.empty() && !(r = copy_intact(p, f, t.fd, buf.data)).ok()) return r;
    if (!(r = verify_rebuilt(f, t.fd, buf.data)).ok()) return r;
  }
  report(progress, 1.0);
  return {};
}

}  // namespace

// NAME.vol<digits>+<digits>.par2, a volume whoever wrote it.
static bool is_volume_name(const std::string &entry, const std::string &name)
{
  const std::string head = name + ".vol", tail = ".par2";
  if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string middle = entry.substr(head.size(), entry.size() - head.size() - tail.size());
  const size_t plus = middle.find('+');
  if (plus == 0 || plus == std::string::npos || plus + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); i++)
    if (i != plus && (middle[i] < '0' || middle[i] > '9')) return false;
  return true;
}

std::vector<std::string> find_recovery_files(int dir, const std::string &set_name)
{
  std::vector<std::string> found;
  struct stat st;
  const std::string index = set_name + ".par2";
  if (fstatat(dir, index.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) found.push_back(index);
  Descriptor copy(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR *d = copy ? fdopendir(copy.get()) : nullptr;
  if (!d) return found;
  copy.release();  // the listing's now, closed with it
  std::vector<std::string> volumes;
  while (const dirent *e = readdir(d))
    if (is_volume_name(e->d_name, set_name)) volumes.push_back(e->d_name);
  closedir(d);
  std::sort(volumes.begin(), volumes.end());
  found.insert(found.end(), volumes.begin(), volumes.end());
  return found;
}

std::vector<std::string> recovery_names(const std::string &set_name, uint32_t k)
{
  std::vector<std::string> names{set_name + ".par2"};
  const int width = name_width(k);
  for (const auto &v : volume_layout(k)) names.push_back(volume_name(set_name, v.first, v.second, width));
  return names;
}

Result write_recovery(int dir, const std::string &set_name, const std::vector<Piece> &pieces,
                      uint32_t k, const Progress &progress)
{
  try {
    return write_recovery_unsafe(dir, set_name, pieces, k, progress);
  } catch (...) {
    return fail(Outcome::no_memory);
  }
}

}  // namespace recovery

namespace recovery {

std::vector<size_t> SetState::damaged() const
{
  std::vector<size_t> v;
  for (size_t i = 0; i < files.size(); i++)
    if (!files[i].intact) v.push_back(i);
  return v;
}

Result check_set(int dir, const std::string &set_name, SetState &state, const Progress &progress)
{
  try {
    return check_set_unsafe(dir, set_name, state, progress);
  } catch (...) {
    return fail(Outcome::no_memory);
  }
}

Result repair(int dir, const SetState &state, const std::vector<Target> &targets, const Progress &progress)
{
  try {
    return repair_unsafe(dir, state, targets, progress);
  } catch (...) {
    return fail(Outcome::no_memory);
  }
}

}  // namespace recovery
