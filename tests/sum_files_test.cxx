// The digests, checked against the tools that compute them, and the
// checksum files other tools write beside a set (.NNN or .mNNN pieces) or
// beside its rebuilt file, read back to their sums by piece number.
#include "engine_support.h"
#include "morcel/engine/digest.h"
#include "morcel/engine/sum_files.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>

using namespace engine;

namespace {

// The tests run the command through the shell and take its output as the expected value, so the
// code under test never checks itself.
struct Tool {
  Digest digest;
  const char *command;  // the coreutils program that computes it
};
// A row added here must be a program that takes -b, --tag and -c, because the list tests run each
// command with those options. CRC-32 has no row; its reference is gzip_crc.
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
  // The output file lies beside the input, so the folder holds one more entry until the unlink.
  // The path goes to the shell between single quotes and must not contain one itself.
  const std::string out = path + ".tool-out";
  if (shell(command + " '" + path + "' > '" + out + "'") != 0) return "";
  std::string text = read_file(out);
  unlink(out.c_str());
  // The sum ends at the first blank, or at a line feed. If neither is there, find_first_of gives
  // npos and the whole text is kept.
  text = text.substr(0, text.find_first_of(" \n"));
  // For a name with a backslash in it, such as a\b c.iso, the tools start the line with a
  // backslash before the sum. It must go, or the text would be one character longer than the
  // digest.
  return !text.empty() && text[0] == '\\' ? text.substr(1) : text;
}

// The CRC-32 gzip writes in its trailer, little end first, as 8 hex digits.
std::string gzip_crc(const std::string &path)
{
  const std::string out = path + ".crc-out";
  // The gzip trailer is eight bytes, the CRC-32 and then the length, so the first four of the last
  // eight are the CRC. A pipeline's status is that of its last command, so a gzip that printed
  // nothing is caught by the count of four bytes below.
  if (shell("gzip -c '" + path + "' | tail -c8 | head -c4 > '" + out + "'") != 0) return "";
  const std::string bytes = read_file(out);
  unlink(out.c_str());
  if (bytes.size() != 4) return "";
  // Eight digits and the closing NUL make nine. The bytes are printed last to first: 26 39 F4 CB
  // in the trailer becomes cbf43926. Without the casts to unsigned char, a byte of 0x80 or more
  // could be widened as a negative number and print as ffffffcb.
  char hex[9];
  snprintf(hex, sizeof hex, "%02x%02x%02x%02x", (unsigned char)bytes[3], (unsigned char)bytes[2],
           (unsigned char)bytes[1], (unsigned char)bytes[0]);
  return hex;
}

// The string starts empty and a failed digest does not touch it, so a failure comes back as "",
// which matches no expected digest.
std::string digest_of(const std::string &path, Digest digest, int *error = nullptr)
{
  const int fd = open(path.c_str(), O_RDONLY);
  std::string hex;
  const int e = digest_of_file(fd, digest, &hex);
  if (error) *error = e;
  close(fd);
  return hex;
}

std::string upper(std::string s)
{
  // toupper is defined for EOF and the values of an unsigned char, so a negative char must be cast
  // before the call.
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// Brings the upper-case constants of the SFV and .crc tests to the form the readers give, which is
// lower case whatever the file holds.
std::string lower(std::string s)
{
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

}  // namespace

// Each digest is the tool's: on an empty file, on files shorter and longer
// than one read, of random bytes; the descriptor's position stays.
TEST(Digest, EachDigestIsTheToolsOne)
{
  TempDir dir;
  // The sizes sit on the edges of the read loop: no byte at all, exactly one block, one byte into
  // a second block, and three full blocks followed by a short read of 17 bytes.
  const size_t sizes[] = {0, 1, 4096, DIGEST_BLOCK, DIGEST_BLOCK + 1, 3 * DIGEST_BLOCK + 17};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string f = dir / "f";
    // The bytes differ from run to run, so no expected sum can be written down here; the tools
    // compute it from the same file.
    ASSERT_EQ(shell("head -c " + std::to_string(size) + " /dev/urandom > '" + f + "'"), 0);
    for (const Tool &tool : tools) {
      SCOPED_TRACE(tool.command);
      const std::string expected = first_word(tool.command, f);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(digest_of(f, tool.digest), expected);
      // Ties digest_hex_length to the tool's real output, for instance 32 digits for MD5 and 128
      // for SHA-512. EachLineIsReadAsItsToolReadsIt builds its cut and wrong-length lines from
      // that length.
      EXPECT_EQ((int)expected.size(), digest_hex_length(tool.digest));
    }
    const std::string crc = gzip_crc(f);
    ASSERT_EQ(crc.size(), 8u);
    EXPECT_EQ(digest_of(f, DIGEST_CRC32), crc);

    const int fd = open(f.c_str(), O_RDONLY);
    // For the sizes 0 and 1 the half is 0, so it is the larger files that show whether the
    // starting position matters: a digest begun at byte 2048 of 4096 would differ.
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
  // The text is a C string, so the file gets its characters without a line feed or NUL: "abc" is
  // three bytes. The empty text shows that leading zeros are kept, giving eight digits and not a
  // single 0.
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
  // The two spellings are not interchangeable: "SHA-1" is for people, while "SHA1" is what stands
  // before the bracket in a --tag line, and read_sum_list has to recognise it.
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
  // It is set before the first call, so the stopped case does not depend on timing: the request is
  // already there when the digest starts.
  std::atomic<bool> stop{true};
  const struct Fault {
    const char *what;
    // 999 stands for a descriptor that is not open, which holds as long as the test process has
    // not opened that many files.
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
    // One string serves sha256_of_file and then the five digests, and it is compared once after
    // them, so a write by any of these calls would show.
    std::string hex = "kept";
    EXPECT_EQ(sha256_of_file(f.fd, &hex, f.stop), f.error);
    for (Digest d : {DIGEST_MD5, DIGEST_SHA1, DIGEST_SHA256, DIGEST_SHA512, DIGEST_CRC32}) {
      SCOPED_TRACE(digest_name(d));
      EXPECT_EQ(digest_of_file(f.fd, d, &hex, f.stop), f.error);
    }
    EXPECT_EQ(hex, "kept") << "no digest given on a failure";
  }
  std::string hex;
  // The same flag, now false, must let the digest run to its end: it is the flag's value that
  // stops the work, not the presence of a pointer. The descriptor also has to be usable after the
  // stopped calls.
  stop = false;
  EXPECT_EQ(sha256_of_file(file, &hex, &stop), 0);
  EXPECT_EQ(hex, first_word("sha256sum", dir / "f"));
  close(file);
  close(folder);
}

// A range of a file hashes as the same bytes alone, across read blocks
// and to the file's end; a range past the end (a source cut short) is
// ENODATA and gives no digest.
TEST(Digest, ARangeOfAFileHashesAsThoseBytesAlone)
{
  TempDir dir;
  // Two full blocks and 77 bytes leave room for a range that crosses both block boundaries and
  // still ends inside the file.
  const std::string bytes = pattern_bytes(2 * DIGEST_BLOCK + 77);
  write_file(dir / "f", bytes);
  const int file = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  const int64_t size = (int64_t)bytes.size();
  const struct Case {
    const char *what;
    // The range that starts at DIGEST_BLOCK - 3 with length DIGEST_BLOCK + 10 ends at 2 *
    // DIGEST_BLOCK + 7, so it covers the tail of one block, a whole one and the head of a third.
    // The range of 11 bytes from size - 10 asks for one byte more than there is.
    int64_t at, length;
    int error;
  } cases[] = {
      {"the whole file", 0, size, 0},
      {"one byte inside", 12345, 1, 0},
      {"across two read blocks", DIGEST_BLOCK - 3, DIGEST_BLOCK + 10, 0},
      {"to the end", DIGEST_BLOCK + 1, size - DIGEST_BLOCK - 1, 0},
      {"nothing", 100, 0, 0},
      {"one byte past the end", size - 10, 11, ENODATA},
      {"from the end", size, 1, ENODATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // substr cuts a length that runs past the end and accepts a start equal to the size, but
    // throws for a start beyond it, so a case must keep at within 0 to size. In the ENODATA cases
    // the part is written but not compared.
    write_file(dir / "part", bytes.substr((size_t)c.at, (size_t)c.length));
    for (Digest d : {DIGEST_SHA256, DIGEST_CRC32}) {
      // Set anew for each digest, because a success overwrites it and the failing cases need to
      // find "kept" afterwards.
      std::string hex = "kept";
      ASSERT_EQ(digest_of_range(file, d, c.at, c.length, &hex), c.error);
      EXPECT_EQ(hex, c.error ? "kept" : digest_of(dir / "part", d));
    }
  }
  close(file);
}

namespace {

// A set of three pieces of film.avi (or of name) in a folder of its own,
// made by GNU split with either naming.
struct Set {
  // The folder is a member, so the files live as long as the Set does. The name is put between
  // single quotes in shell commands and must not contain one.
  TempDir dir;
  std::string name;
  PieceNaming naming;
  std::string ext;  // the pieces' extension before the number

  Set(const std::string &name_, PieceNaming naming_)
      : name(name_), naming(naming_), ext(naming_ == PIECES_M_NUMBERED ? ".m" : ".")
  {
    // The 2500 bytes give pieces of 1000, 1000 and 500. The suffix has three digits and counts
    // from 1, because split would otherwise begin at 000, which the list reader does not take for
    // a piece.
    write_file(dir / name, pattern_bytes(2500, 3));
    // This is EXPECT and not ASSERT because the fatal form returns from the function, which a
    // constructor does not allow. A failed split therefore does not stop the test here.
    EXPECT_EQ(shell("cd '" + dir.path + "' && split -b 1000 -d -a 3 --numeric-suffixes=1 '" +
                    name + "' '" + name + ext + "'"),
              0);
  }
  std::string piece(int k) const
  {
    // Padded to three digits as split does: piece(1) is film.avi.001, or film.avi.m001 with the
    // other naming.
    char number[16];
    snprintf(number, sizeof number, "%03d", k);
    return name + ext + number;
  }
  // The quotes close before the brackets, so the shell expands the digits but takes blanks and
  // backslashes in the name as they are. Three digits and nothing after them keep out the rebuilt
  // file and the checksum files. The pattern is relative, so the command must first change to the
  // folder.
  std::string pieces_glob() const { return "'" + name + ext + "'[0-9][0-9][0-9]"; }
  // Each piece's sum by the tool, one piece at a time.
  std::map<int, std::string> sums(const char *command) const
  {
    // Keyed from 1 like ChecksumList::pieces, so the two maps can be compared directly.
    std::map<int, std::string> sums;
    for (int k = 1; k <= 3; k++) sums[k] = first_word(command, dir / piece(k));
    return sums;
  }
};

}  // namespace

// Lists the tools write, in each of their forms, for .NNN and .mNNN sets
// and for the rebuilt file, read back to the tool's sums by number.
TEST(SumList, TheToolsListsReadBackToTheirSums)
{
  const struct Way {
    PieceNaming naming;
    const char *name;
  } ways[] = {
      {PIECES_NUMBERED, "film.avi"},
      {PIECES_M_NUMBERED, "film.avi"},
      {PIECES_NUMBERED, "a\\b c.iso"},  // escaped by the tools
  };
  for (const Way &way : ways) {
    Set set(way.name, way.naming);
    // The file and its three pieces. This stops the test if the split in the constructor went
    // wrong.
    ASSERT_EQ(list_dir(set.dir.path).size(), 4u);
    for (const Tool &tool : tools) {
      // Computed once, outside the loop over the flags: they change the form of the line, not the
      // sum.
      const std::map<int, std::string> expected = set.sums(tool.command);
      const std::string whole = first_word(tool.command, set.dir / way.name);
      // -b puts a star before the name, and --tag writes the digest's tag, the name in brackets,
      // then the sum.
      for (const char *flags : {"", "-b", "--tag", "--tag -b"}) {
        SCOPED_TRACE(std::string(way.name) + set.ext + ", " + tool.command + " " + flags);
        const std::string sums = set.dir / "sums";
        // Running inside the folder makes the tool print bare names, which is what the reader
        // compares with the name it is given.
        ASSERT_EQ(shell("cd '" + set.dir.path + "' && " + tool.command + " " + flags + " " +
                        set.pieces_glob() + " > sums"),
                  0);
        ChecksumList list;
        EXPECT_EQ(read_sum_list(sums.c_str(), way.name, tool.digest, way.naming, &list),
                  CHECKSUMS_OURS);
        EXPECT_EQ(list.pieces, expected);
        EXPECT_EQ(list.whole, "");
        // Read for the other naming: other files' lines.
        const PieceNaming other =
            way.naming == PIECES_NUMBERED ? PIECES_M_NUMBERED : PIECES_NUMBERED;
        // The list still holds the three pieces of the read before, so finding it empty afterwards
        // proves that the reader clears it, even for a foreign file.
        EXPECT_EQ(read_sum_list(sums.c_str(), way.name, tool.digest, other, &list),
                  CHECKSUMS_FOREIGN);
        EXPECT_TRUE(list.pieces.empty());

        // The rebuilt file's own line, beside another file's.
        ASSERT_EQ(shell("cd '" + set.dir.path + "' && " + tool.command + " " + flags + " '" +
                        way.name + "' /dev/null > sums"),
                  0);
        EXPECT_EQ(read_sum_list(sums.c_str(), way.name, tool.digest, way.naming, &list),
                  CHECKSUMS_WHOLE);
        EXPECT_EQ(list.whole, whole);
        EXPECT_TRUE(list.pieces.empty());
      }
    }
  }
}

// Each line as the digest's tool reads it with -c: a file it refuses for a
// line it cannot read is damaged when it names pieces or the rebuilt file;
// the sums it gives are the pieces'.
TEST(SumList, EachLineIsReadAsItsToolReadsIt)
{
  Set set("film.avi", PIECES_NUMBERED);
  const std::string m1 = "film.avi.001", sums = set.dir / "sums";
  for (const Tool &tool : tools) {
    const size_t length = (size_t)digest_hex_length(tool.digest);
    const std::string p = first_word(tool.command, set.dir / m1);
    const std::string w = first_word(tool.command, set.dir / "film.avi");
    const std::string tag = digest_tag(tool.digest);
    // Another digest's tag and length.
    const Digest other = tool.digest == DIGEST_SHA1 ? DIGEST_MD5 : DIGEST_SHA1;
    // Well-formed hex of the wrong length: 32 digits when the tool is sha1sum, 40 for the others.
    // It is filler and is not the sum of any file here.
    const std::string other_hex(digest_hex_length(other), 'a');
    ASSERT_EQ(p.size(), length);
    const struct Case {
      const char *what;
      std::string text;
      // In this table CHECKSUMS_OURS is expected where the lines are the pieces' and nothing else.
      // A comment or the rebuilt file's line beside them makes it CHECKSUMS_PIECES.
      ChecksumFile kind;
      // The number, from 1, of the line that could not be read, or 0. A foreign file gives 0 even
      // when it is all garbage, since nothing in it concerns the set.
      int unreadable;
    } cases[] = {
        {"the tool's line", p + "  " + m1 + "\n", CHECKSUMS_OURS, 0},
        {"CRLF, upper case, a star", upper(p) + " *" + m1 + "\r\n", CHECKSUMS_OURS, 0},
        {"tagged, ./", tag + " (./" + m1 + ") = " + upper(p) + "\r\n", CHECKSUMS_OURS, 0},
        {"a comment", "# mine\n" + p + "  " + m1 + "\n", CHECKSUMS_PIECES, 0},
        {"the file", w + "  film.avi\n", CHECKSUMS_WHOLE, 0},
        {"the pieces and the file", p + "  " + m1 + "\n" + w + "  film.avi\n", CHECKSUMS_PIECES, 0},
        {"garbage after", p + "  " + m1 + "\ngarbage\n", CHECKSUMS_DAMAGED, 2},
        {"cut short", p + "  " + m1 + "\n" + p.substr(0, length / 2), CHECKSUMS_DAMAGED, 2},
        {"the file, cut short", w + "  film.avi\n" + w.substr(0, 5), CHECKSUMS_DAMAGED, 2},
        {"another digest's tag", p + "  " + m1 + "\n" + digest_tag(other) + " (" + m1 + ") = " +
                                     other_hex + "\n",
         CHECKSUMS_DAMAGED, 2},
        {"another digest's length", other_hex + "  other.iso\n" + p + "  " + m1 + "\n",
         CHECKSUMS_DAMAGED, 1},
        {"a lower-case tag", p + "  " + m1 + "\n" + lower(tag) + " (" + m1 + ") = " + p + "\n",
         CHECKSUMS_DAMAGED, 2},
        {"our pieces' names", p + "  film.avi.m001\n", CHECKSUMS_FOREIGN, 0},
        {"piece 000", p + "  film.avi.000\n", CHECKSUMS_FOREIGN, 0},
        {"four digits", p + "  film.avi.0001\n", CHECKSUMS_FOREIGN, 0},
        {"other files alone", w + "  other.iso\n", CHECKSUMS_FOREIGN, 0},
        {"another digest's lines alone", other_hex + "  " + m1 + "\n", CHECKSUMS_FOREIGN, 0},
        {"garbage alone", "garbage\n", CHECKSUMS_FOREIGN, 0},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(tool.command) + ": " + c.what);
      write_file(sums, c.text);
      ChecksumList list;
      EXPECT_EQ(read_sum_list(sums.c_str(), "film.avi", tool.digest, PIECES_NUMBERED, &list),
                c.kind);
      EXPECT_EQ(list.unreadable, c.unreadable);
      // The comparison with the tool below does not apply to foreign files: for garbage alone, or
      // for names that are not there, the tool fails too, although the file is not damaged.
      if (c.kind == CHECKSUMS_FOREIGN) {
        EXPECT_TRUE(list.pieces.empty() && list.whole.empty());
        continue;
      }
      // Looking for the name in the text is enough to know what to expect, because the non-foreign
      // cases that name film.avi.001 hold its right sum on a readable line. A damaged line naming
      // it as well must not replace that sum.
      const bool piece_named = c.text.find(m1) != std::string::npos;
      const std::map<int, std::string> piece_sums =
          piece_named ? std::map<int, std::string>{{1, p}} : std::map<int, std::string>{};
      EXPECT_EQ(list.pieces, piece_sums);
      if (c.kind == CHECKSUMS_WHOLE) {
        EXPECT_EQ(list.whole, w);
      }
      // --strict makes the tool fail on a line it cannot parse, which it would otherwise only warn
      // about, and --ignore-missing keeps absent files from counting. Since the sums are right,
      // its exit status then says whether the lines could be read, which is what CHECKSUMS_DAMAGED
      // has to match.
      EXPECT_EQ(shell("cd '" + set.dir.path + "' && " + tool.command +
                      " --strict --ignore-missing -c sums >/dev/null 2>&1") == 0,
                c.kind != CHECKSUMS_DAMAGED);
    }
  }
}

namespace {

// Known CRC-32s, as SFV files write them.
const std::string crc_1 = "CBF43926";  // "123456789"
const std::string crc_2 = "414FA339";  // "The quick brown fox jumps over the lazy dog"
// Upper case here and lower case in the expected values, so the tests also show that the readers
// convert.
const std::string crc_w = "352441C2";  // "abc"

}  // namespace

// SFV files, as their tools write them and as hands edit them: a comment
// header, names padded into a column, CRLF, either case.
TEST(SumList, SfvFilesGiveTheirCrcs)
{
  // No film.avi is made in this folder: the reader works from the text alone, so CRCs of unrelated
  // strings can stand for the pieces'.
  TempDir dir;
  const std::map<int, std::string> both = {{1, lower(crc_1)}, {2, lower(crc_2)}};
  const std::map<int, std::string> first = {{1, lower(crc_1)}};
  const std::map<int, std::string> none;
  const struct Case {
    const char *what;
    std::string name;
    PieceNaming naming;
    std::string text;
    ChecksumFile kind;
    int unreadable;
    // A piece listed with two different CRCs keeps its entry, with CONFLICTING_SUMS in place of a
    // sum. Its lines are readable, so the kind stays CHECKSUMS_OURS and no line number is given.
    std::map<int, std::string> pieces;
    std::string whole;
  } cases[] = {
      {"a tool's", "film.avi", PIECES_NUMBERED,
       "; Generated by an SFV tool\r\n;\r\nfilm.avi.001 " + crc_1 + "\r\nfilm.avi.002 " + crc_2 +
           "\r\n",
       CHECKSUMS_PIECES, 0, both, ""},
      {"lines alone, lower case", "film.avi", PIECES_NUMBERED,
       "film.avi.002 " + lower(crc_2) + "\nfilm.avi.001 " + lower(crc_1), CHECKSUMS_OURS, 0, both,
       ""},
      {"a column", "film.avi", PIECES_NUMBERED,
       "film.avi.001     " + crc_1 + "   \nfilm.avi.002\t" + crc_2 + "\t\n", CHECKSUMS_OURS, 0,
       both, ""},
      {"blanks first", "film.avi", PIECES_NUMBERED, "  film.avi.001 " + crc_1 + "\n",
       CHECKSUMS_OURS, 0, first, ""},
      {"blank lines", "film.avi", PIECES_NUMBERED,
       "\nfilm.avi.001 " + crc_1 + "\n \t\r\n  ; indented note\n", CHECKSUMS_PIECES, 0, first, ""},
      {"a name with blanks", "my film.avi", PIECES_NUMBERED, "my film.avi.001  " + crc_1 + "\n",
       CHECKSUMS_OURS, 0, first, ""},
      {"our naming", "film.avi", PIECES_M_NUMBERED, "film.avi.m001 " + crc_1 + "\n",
       CHECKSUMS_OURS, 0, first, ""},
      {"the rebuilt file", "film.avi", PIECES_NUMBERED,
       "; one file\r\nfilm.avi " + crc_w + "\r\nnotes.txt " + crc_2 + "\r\n", CHECKSUMS_WHOLE, 0,
       none, lower(crc_w)},
      {"pieces and the file", "film.avi", PIECES_NUMBERED,
       "film.avi.001 " + crc_1 + "\nfilm.avi " + crc_w + "\n", CHECKSUMS_PIECES, 0, first,
       lower(crc_w)},
      {"a piece twice", "film.avi", PIECES_NUMBERED,
       "film.avi.001 " + crc_1 + "\nfilm.avi.001 " + crc_2 + "\n", CHECKSUMS_OURS, 0,
       {{1, CONFLICTING_SUMS}}, ""},
      {"garbage after", "film.avi", PIECES_NUMBERED,
       "film.avi.001 " + crc_1 + "\r\ngarbage\r\n", CHECKSUMS_DAMAGED, 2, first, ""},
      {"cut short", "film.avi", PIECES_NUMBERED,
       "film.avi.001 " + crc_1 + "\nfilm.avi.002 " + crc_2.substr(0, 4), CHECKSUMS_DAMAGED, 2,
       first, ""},
      {"nine digits", "film.avi", PIECES_NUMBERED,
       "film.avi.001 " + crc_1 + "\nfilm.avi.002 " + crc_2 + "0\n", CHECKSUMS_DAMAGED, 2, first,
       ""},
      {"a CRC without a name", "film.avi", PIECES_NUMBERED,
       "  " + crc_2 + "\nfilm.avi.001 " + crc_1 + "\n", CHECKSUMS_DAMAGED, 1, first, ""},
      {"a sum tool's line", "film.avi", PIECES_NUMBERED,
       "film.avi " + crc_w + "\n" + std::string(64, 'a') + "  film.avi.001\n", CHECKSUMS_DAMAGED,
       2, none, lower(crc_w)},
      {"another naming", "film.avi", PIECES_NUMBERED, "film.avi.m001 " + crc_1 + "\n",
       CHECKSUMS_FOREIGN, 0, none, ""},
      {"names in another case", "film.avi", PIECES_NUMBERED, "FILM.AVI.001 " + crc_1 + "\n",
       CHECKSUMS_FOREIGN, 0, none, ""},
      {"other files", "film.avi", PIECES_NUMBERED, "; list\nnotes.txt " + crc_1 + "\ngarbage\n",
       CHECKSUMS_FOREIGN, 0, none, ""},
      {"comments alone", "film.avi", PIECES_NUMBERED, "; nothing\n", CHECKSUMS_FOREIGN, 0, none,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "sums", c.text);
    // A new list for each case, so that nothing left from the one before can pass for a result.
    ChecksumList list;
    EXPECT_EQ(read_sfv_file((dir / "sums").c_str(), c.name.c_str(), c.naming, &list), c.kind);
    EXPECT_EQ(list.unreadable, c.unreadable);
    EXPECT_EQ(list.pieces, c.pieces);
    EXPECT_EQ(list.whole, c.whole);
  }
}

// The .crc file beside a split: the rebuilt file's name, size and CRC-32,
// and nothing else.
TEST(SumList, CrcFilesGiveTheRebuiltFilesSizeAndCrc)
{
  TempDir dir;
  // The size and the CRC belong together: both are those of the nine bytes "123456789", which the
  // end of the test writes to a real file.
  const std::string name = "filename=film.avi\n", size = "size=9\n", crc = "crc32=" + crc_1 + "\n";
  const struct Case {
    const char *what;
    std::string text;
    ChecksumFile kind;
    // When a required line is absent, the number is one past the last line: a name and a size
    // without a CRC give 3. A repeated key is reported at its second line, so a second CRC after
    // three good lines gives 4.
    int unreadable;
    int64_t size;
  } cases[] = {
      {"as written", name + size + crc, CHECKSUMS_WHOLE, 0, 9},
      {"CRLF", "filename=film.avi\r\nsize=9\r\ncrc32=" + crc_1 + "\r\n", CHECKSUMS_WHOLE, 0, 9},
      {"lower case, no last line feed", name + size + "crc32=" + lower(crc_1), CHECKSUMS_WHOLE, 0,
       9},
      {"in another order", crc + size + name, CHECKSUMS_WHOLE, 0, 9},
      {"a large size", name + "size=4700000000000\n" + crc, CHECKSUMS_WHOLE, 0, 4700000000000},
      {"another file", "filename=notes.txt\n" + size + crc, CHECKSUMS_FOREIGN, 0, -1},
      {"another file, then garbage", "filename=notes.txt\ngarbage\n", CHECKSUMS_FOREIGN, 0, -1},
      {"a piece's name", "filename=film.avi.001\n" + size + crc, CHECKSUMS_FOREIGN, 0, -1},
      {"no name", size + crc, CHECKSUMS_FOREIGN, 0, -1},
      {"empty", "", CHECKSUMS_FOREIGN, 0, -1},
      {"garbage", name + size + "garbage\n" + crc, CHECKSUMS_DAMAGED, 3, -1},
      {"a blank line", name + "\n" + size + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"another key", name + size + crc + "md5=00\n", CHECKSUMS_DAMAGED, 4, -1},
      {"no CRC", name + size, CHECKSUMS_DAMAGED, 3, -1},
      {"cut short", name + size + "crc32=CBF4", CHECKSUMS_DAMAGED, 3, -1},
      {"no size", name + crc, CHECKSUMS_DAMAGED, 3, -1},
      {"a size with a letter", name + "size=9k\n" + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"a negative size", name + "size=-9\n" + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"an empty size", name + "size=\n" + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"a size past any file", name + "size=99999999999999999999\n" + crc, CHECKSUMS_DAMAGED, 2,
       -1},
      {"a blank before the value", name + "size= 9\n" + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"an upper-case key", name + "SIZE=9\n" + crc, CHECKSUMS_DAMAGED, 2, -1},
      {"a CRC of nine digits", name + size + "crc32=" + crc_1 + "0\n", CHECKSUMS_DAMAGED, 3, -1},
      {"a CRC twice", name + size + crc + crc, CHECKSUMS_DAMAGED, 4, -1},
      {"a name twice", name + name + size + crc, CHECKSUMS_DAMAGED, 2, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "film.avi.crc", c.text);
    ChecksumList list;
    // Neither -1 nor a size used in the cases, so a reader that failed to set it would be noticed.
    int64_t bytes = 7;
    EXPECT_EQ(read_crc_file((dir / "film.avi.crc").c_str(), "film.avi", &list, &bytes), c.kind);
    EXPECT_EQ(list.unreadable, c.unreadable);
    EXPECT_EQ(bytes, c.size);
    EXPECT_TRUE(list.pieces.empty());
    // Unlike the size, a CRC read well is still given when the file is damaged, even if it comes
    // after the bad line. The search includes the line feed, so crc32=CBF439260 does not count as
    // the good line.
    const bool crc_read = c.kind == CHECKSUMS_WHOLE || (c.kind == CHECKSUMS_DAMAGED &&
                                                        c.text.find(crc) != std::string::npos);
    EXPECT_EQ(list.whole, crc_read ? lower(crc_1) : "");
  }
  // Real files: the size and CRC-32 of one, as file managers write them.
  write_file(dir / "film.avi", "123456789");
  int64_t bytes = 0;
  ChecksumList list;
  write_file(dir / "film.avi.crc", name + size + crc);
  ASSERT_EQ(read_crc_file((dir / "film.avi.crc").c_str(), "film.avi", &list, &bytes),
            CHECKSUMS_WHOLE);
  // Ties the constants to real bytes: the digest and the length computed from the file must agree
  // with what its .crc file says.
  EXPECT_EQ(list.whole, digest_of(dir / "film.avi", DIGEST_CRC32));
  EXPECT_EQ(bytes, (int64_t)read_file(dir / "film.avi").size());
}

namespace {

// The order is part of the test: find_sum_files must return its results in this sequence.
// Positions 0 to 7 are the sum tools' lists, 8 is the .sfv and 9 the .crc.
const char *const sum_exts[] = {".sha256", ".sha256sum", ".sha512", ".sha512sum", ".sha1",
                                ".sha1sum", ".md5",     ".md5sum",  ".sfv",       ".crc"};

// Keeps the order of the results, so comparing the vectors checks the sequence as well as the set
// of files.
std::vector<std::string> paths_of(const std::vector<SumFile> &found)
{
  std::vector<std::string> paths;
  for (const SumFile &f : found) paths.push_back(f.path);
  return paths;
}

}  // namespace

// Every checksum file beside a set, in a fixed order, each read as its
// tool wrote it; nothing else, and only those there.
TEST(SumFiles, TheFinderGivesEveryOneInItsOrder)
{
  for (PieceNaming naming : {PIECES_NUMBERED, PIECES_M_NUMBERED}) {
    Set set("film.avi", naming);
    SCOPED_TRACE(set.ext);
    const std::string at = "cd '" + set.dir.path + "' && ";
    const struct Written {
      // The rows follow the first eight of sum_exts, so one index serves both written and the
      // files found. A row moved in one table must move in the other.
      const char *ext, *command, *flags;
      Digest digest;
    } written[] = {
        {".sha256", "sha256sum", "", DIGEST_SHA256},
        {".sha256sum", "sha256sum", "--tag", DIGEST_SHA256},
        {".sha512", "sha512sum", "", DIGEST_SHA512},
        {".sha512sum", "sha512sum", "-b", DIGEST_SHA512},
        {".sha1", "sha1sum", "--tag", DIGEST_SHA1},
        {".sha1sum", "sha1sum", "", DIGEST_SHA1},
        {".md5", "md5sum", "-b", DIGEST_MD5},
        {".md5sum", "md5sum", "", DIGEST_MD5},
    };
    for (const Written &w : written) {
      ASSERT_EQ(shell(at + w.command + " " + w.flags + " " + set.pieces_glob() + " > film.avi" +
                      w.ext),
                0);
    }
    std::string sfv = "; pieces\n";
    // The CRCs are written in upper case and expected below in lower case. The comment line above
    // them is why this file is CHECKSUMS_PIECES and not CHECKSUMS_OURS.
    for (int k = 1; k <= 3; k++) sfv += set.piece(k) + " " + upper(gzip_crc(set.dir / set.piece(k))) + "\n";
    write_file(set.dir / "film.avi.sfv", sfv);
    write_file(set.dir / "film.avi.crc", "filename=film.avi\r\nsize=2500\r\ncrc32=" +
                                             gzip_crc(set.dir / "film.avi") + "\r\n");
    // Not checksum files of this set.
    for (const char *other : {"film.avi.sha384", "film.avi.txt", "other.md5", "film.md5"})
      write_file(set.dir / other, "x\n");

    std::vector<SumFile> found = find_sum_files(set.dir.path, "film.avi", naming);
    std::vector<std::string> expected;
    for (const char *ext : sum_exts) expected.push_back(set.dir / ("film.avi" + std::string(ext)));
    // Fatal, because the checks below index the results up to 9.
    ASSERT_EQ(paths_of(found), expected);
    for (size_t i = 0; i < 8; i++) {
      SCOPED_TRACE(found[i].path);
      EXPECT_EQ(found[i].digest, written[i].digest);
      EXPECT_EQ(found[i].kind, CHECKSUMS_OURS);
      EXPECT_EQ(found[i].list.pieces, set.sums(written[i].command));
      // A sum tool's list carries no size, so -1 means not known. The .crc file is the one that
      // gives 2500.
      EXPECT_EQ(found[i].whole_size, -1);
    }
    std::map<int, std::string> crcs;
    for (int k = 1; k <= 3; k++) crcs[k] = gzip_crc(set.dir / set.piece(k));
    EXPECT_EQ(found[8].digest, DIGEST_CRC32);
    EXPECT_EQ(found[8].kind, CHECKSUMS_PIECES);
    EXPECT_EQ(found[8].list.pieces, crcs);
    EXPECT_EQ(found[9].digest, DIGEST_CRC32);
    EXPECT_EQ(found[9].kind, CHECKSUMS_WHOLE);
    EXPECT_EQ(found[9].list.whole, gzip_crc(set.dir / "film.avi"));
    EXPECT_EQ(found[9].whole_size, 2500);

    // Some gone, others of a user's or damaged, a folder at one name; a
    // folder given with its last slash.
    for (const char *gone : {".sha256sum", ".sha512", ".sha512sum", ".sha1sum", ".md5sum", ".crc"})
      unlink((set.dir / ("film.avi" + std::string(gone))).c_str());
    write_file(set.dir / "film.avi.sha256", "notes of the user's\n");
    // The file has to be removed first, since a folder cannot be made at a name already taken.
    unlink((set.dir / "film.avi.sha1").c_str());
    make_dir(set.dir / "film.avi.sha1");
    write_file(set.dir / "film.avi.sfv", sfv + "garbage\n");
    // The expected paths are built from the folder without its last slash, so a doubled slash in
    // the results would fail the comparison.
    found = find_sum_files(set.dir.path + "/", "film.avi", naming);
    EXPECT_EQ(paths_of(found), (std::vector<std::string>{set.dir / "film.avi.sha256",
                                                         set.dir / "film.avi.sha1",
                                                         set.dir / "film.avi.md5",
                                                         set.dir / "film.avi.sfv"}));
    // The comparison of paths above does not stop the test when it fails, so the count is checked
    // again before the results are indexed.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].kind, CHECKSUMS_FOREIGN);
    // A folder at a checksum file's name is still listed but counts as foreign, not unreadable.
    EXPECT_EQ(found[1].kind, CHECKSUMS_FOREIGN);
    EXPECT_EQ(found[2].kind, CHECKSUMS_OURS);
    EXPECT_EQ(found[2].list.pieces, set.sums("md5sum"));
    EXPECT_EQ(found[3].kind, CHECKSUMS_DAMAGED);
    EXPECT_EQ(found[3].list.unreadable, 5);

    // None there: nothing found.
    for (const char *ext : sum_exts) shell("rm -rf '" + set.dir / ("film.avi" + std::string(ext)) + "'");
    // The rebuilt file, its three pieces and the four files that only look like checksum files. It
    // also confirms that the removals worked, as their status is not looked at.
    EXPECT_EQ(list_dir(set.dir.path).size(), 8u) << "the set and the other files";
    EXPECT_TRUE(find_sum_files(set.dir.path, "film.avi", naming).empty());
  }
}

// A checksum file of any form that cannot be opened could name the
// pieces: it is unreadable, with why, never foreign.
TEST(SumFiles, OneThatCannotBeOpenedIsUnreadableInEveryForm)
{
  TempDir dir;
  for (const char *ext : sum_exts) {
    const std::string path = dir / ("film.avi" + std::string(ext));
    write_file(path, "anything\n");
    // Mode 0 does not stop root from opening a file, which is why the search below runs as another
    // user.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
  }
  // The other user must be able to enter the folder, so that what is refused is the opening of the
  // files themselves.
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  AsNobody nobody(dir.path);
  if (!nobody.active) GTEST_SKIP() << "the user nobody cannot be taken on here";
  const std::vector<SumFile> found = find_sum_files(dir.path, "film.avi", PIECES_NUMBERED);
  // Only the search runs as nobody. The test's own user is taken back before the checks, which may
  // leave the function early.
  nobody.restore();
  ASSERT_EQ(found.size(), 10u);
  for (const SumFile &f : found) {
    SCOPED_TRACE(f.path);
    // Unreadable and not foreign, because the contents are unknown. The cause travels in
    // list.error, here EACCES from the files' mode.
    EXPECT_EQ(f.kind, CHECKSUMS_UNREADABLE);
    EXPECT_EQ(f.list.error, EACCES);
  }
}
