// The digests, checked against the tools that compute them.
#include "engine_support.h"
#include "morcel/digest.h"
#include "morcel/checksum.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>

using namespace engine;

namespace {

struct Tool {
  Digest digest;
  const char *command;  // the coreutils program that computes it
};
const Tool tools[] = {
    {DIGEST_MD5, "md5sum"},
    {DIGEST_SHA1, "sha1sum"},
    {DIGEST_SHA256, "sha256sum"},
    {DIGEST_SHA512, "sha512sum"},
};

// The first word of what the command prints for path, without the
// backslash that says its name is escaped.
std::string first_word(const std::string &command, const std::string &path)
{
  const std::string out = path + ".tool-out";
  if (shell(command + " '" + path + "' > '" + out + "'") != 0) return "";
  std::string text = read_file(out);
  unlink(out.c_str());
  text = text.substr(0, text.find_first_of(" \n"));
  return !text.empty() && text[0] == '\\' ? text.substr(1) : text;
}

// The CRC-32 gzip writes in its trailer, little end first, as 8 hex digits.
std::string gzip_crc(const std::string &path)
{
  const std::string out = path + ".crc-out";
  if (shell("gzip -c '" + path + "' | tail -c8 | head -c4 > '" + out + "'") != 0) return "";
  const std::string bytes = read_file(out);
  unlink(out.c_str());
  if (bytes.size() != 4) return "";
  char hex[9];
  snprintf(hex, sizeof hex, "%02x%02x%02x%02x", (unsigned char)bytes[3], (unsigned char)bytes[2],
           (unsigned char)bytes[1], (unsigned char)bytes[0]);
  return hex;
}

std::string digest_of(const std::string &path, Digest digest, int *error = nullptr)
{
  const int fd = open(path.c_str(), O_RDONLY);
  std::string hex;
  const int e = digest_of_file(fd, digest, &hex);
  if (error) *error = e;
  close(fd);
  return hex;
}


}  // namespace

// Each digest is the tool's: on an empty file, on files shorter and longer
// than one read, of random bytes; the descriptor's position stays.
TEST(Digest, EachDigestIsTheToolsOne)
{
  TempDir dir;
  const size_t sizes[] = {0, 1, 4096, DIGEST_BLOCK, DIGEST_BLOCK + 1, 3 * DIGEST_BLOCK + 17};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string f = dir / "f";
    ASSERT_EQ(shell("head -c " + std::to_string(size) + " /dev/urandom > '" + f + "'"), 0);
    for (const Tool &tool : tools) {
      SCOPED_TRACE(tool.command);
      const std::string expected = first_word(tool.command, f);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(digest_of(f, tool.digest), expected);
      EXPECT_EQ((int)expected.size(), digest_hex_length(tool.digest));
    }
    const std::string crc = gzip_crc(f);
    ASSERT_EQ(crc.size(), 8u);
    EXPECT_EQ(digest_of(f, DIGEST_CRC32), crc);

    const int fd = open(f.c_str(), O_RDONLY);
    ASSERT_EQ(lseek(fd, (off_t)size / 2, SEEK_SET), (off_t)size / 2);
    std::string hex;
    EXPECT_EQ(digest_of_file(fd, DIGEST_CRC32, &hex), 0);
    EXPECT_EQ(hex, crc) << "the whole file, whatever the position";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), (off_t)size / 2) << "the position does not move";
    close(fd);
  }

  // Known values, as the standards give them.
  const struct Known {
    const char *text;
    Digest digest;
    const char *hex;
  } known[] = {
      {"123456789", DIGEST_CRC32, "cbf43926"},
      {"", DIGEST_CRC32, "00000000"},
      {"The quick brown fox jumps over the lazy dog", DIGEST_CRC32, "414fa339"},
      {"abc", DIGEST_MD5, "900150983cd24fb0d6963f7d28e17f72"},
      {"abc", DIGEST_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abc", DIGEST_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", DIGEST_SHA512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Known &k : known) {
    SCOPED_TRACE(k.text);
    write_file(dir / "k", k.text);
    EXPECT_EQ(digest_of(dir / "k", k.digest), k.hex);
  }

  // The names the messages give them, and the tags of their tagged lines.
  const struct Names {
    Digest digest;
    const char *name, *tag;
  } names[] = {
      {DIGEST_MD5, "MD5", "MD5"},         {DIGEST_SHA1, "SHA-1", "SHA1"},
      {DIGEST_SHA256, "SHA-256", "SHA256"}, {DIGEST_SHA512, "SHA-512", "SHA512"},
      {DIGEST_CRC32, "CRC-32", "CRC32"},
  };
  for (const Names &n : names) {
    EXPECT_STREQ(digest_name(n.digest), n.name);
    EXPECT_STREQ(digest_tag(n.digest), n.tag);
  }
}

// The failures of sha256_of_file, for every digest: a stop asked for, a
// folder, a descriptor that is not open. sha256_of_file still gives the
// tool's sum.
TEST(Digest, EveryDigestFailsAsTheSha256Did)
{
  TempDir dir;
  write_file(dir / "f", pattern_bytes(DIGEST_BLOCK + 5));
  const int file = open((dir / "f").c_str(), O_RDONLY);
  const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file, 0);
  ASSERT_GE(folder, 0);
  std::atomic<bool> stop{true};
  const struct Fault {
    const char *what;
    int fd;
    const std::atomic<bool> *stop;
    int error;
  } faults[] = {
      {"stopped", file, &stop, ECANCELED},
      {"a folder", folder, nullptr, EISDIR},
      {"not open", 999, nullptr, EBADF},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    std::string hex = "kept";
    EXPECT_EQ(sha256_of_file(f.fd, &hex, f.stop), f.error);
    for (Digest d : {DIGEST_MD5, DIGEST_SHA1, DIGEST_SHA256, DIGEST_SHA512, DIGEST_CRC32}) {
      SCOPED_TRACE(digest_name(d));
      EXPECT_EQ(digest_of_file(f.fd, d, &hex, f.stop), f.error);
    }
    EXPECT_EQ(hex, "kept") << "no digest given on a failure";
  }
  std::string hex;
  stop = false;
  EXPECT_EQ(sha256_of_file(file, &hex, &stop), 0);
  EXPECT_EQ(hex, first_word("sha256sum", dir / "f"));
  close(file);
  close(folder);
}
