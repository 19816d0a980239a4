// Who may read what the program writes: pieces and their checksum file
// with the rights of the file they come from (less the umask, as cp gives
// them), a rebuilt file with those of the file it replaces (mode, owner,
// group, access list, extended attributes), or else of its first piece.
#include "engine_support.h"

#include <cstring>
#include <sys/xattr.h>

using namespace engine;

namespace {

mode_t mode_of(const std::string &path)
{
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string attribute(const std::string &path, const char *name)
{
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, (size_t)n);
}

// An access list in the kernel's form: the owner, user 4242, the group,
// the mask and the others, each with its rights.
std::string access_list(unsigned owner, unsigned user, unsigned group, unsigned mask, unsigned other)
{
  std::string acl;
  auto put32 = [&](uint32_t v) { acl.append((const char *)&v, 4); };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.append((const char *)&tag, 2);
    acl.append((const char *)&perm, 2);
    put32(id);
  };
  put32(2);  // the version
  entry(0x01, (uint16_t)owner, (uint32_t)-1);
  entry(0x02, (uint16_t)user, 4242);
  entry(0x04, (uint16_t)group, (uint32_t)-1);
  entry(0x10, (uint16_t)mask, (uint32_t)-1);
  entry(0x20, (uint16_t)other, (uint32_t)-1);
  return acl;
}

class Rights : public testing::Test {
protected:
  TempDir dir;
  const std::string src = dir / "src";
  const std::string out = dir / "out";
  const std::string source = src + "/film.avi";
  const std::string bytes = pattern_bytes(25000, 9);
  mode_t old_umask = umask(022);

  void SetUp() override
  {
    start_program();
    hooks.sync_descriptor = instant_sync;
    make_dir(src);
    make_dir(out);
    write_file(source, bytes);
  }
  void TearDown() override { umask(old_umask); }

  void split_into(const std::string &folder)
  {
    use_typed_size("10000", OCTET);
    choose(source, folder, false);
    fake_nice::answers = {1};
    press();
    ASSERT_EQ(fake_nice::boxes.size(), 2u);
    ASSERT_EQ(fake_nice::boxes[1].text.find("La division du fichier"), 0u) << fake_nice::boxes[1];
  }

  void join_into(const std::string &folder)
  {
    fake_nice::reset();
    choose(out + "/film.avi.m001", folder, true);
    fake_nice::answers = {1, 0};
    press();
    ASSERT_EQ(fake_nice::boxes.size(), 3u);
    ASSERT_EQ(fake_nice::boxes[1].text.find("L'opération de rassemblement finie avec succès!"), 0u)
        << fake_nice::boxes[1];
  }
};

}  // namespace

// Each source mode under each umask: every piece and the checksum file
// get the source's read, write and run bits less the umask, never a
// set-user bit; a rebuilt file that replaces nothing gets the first
// piece's, less the umask again.
TEST_F(Rights, PiecesAndANewRebuiltFileTakeTheSourcesRightsLessTheUmask)
{
  struct Case {
    mode_t source, mask, pieces, rebuilt;
  };
  const Case cases[] = {
      {0600, 022, 0600, 0600}, {0640, 022, 0640, 0640}, {0644, 022, 0644, 0644},
      {0666, 022, 0644, 0644}, {0755, 022, 0755, 0755}, {04755, 022, 0755, 0755},
      {0644, 077, 0600, 0600}, {0400, 022, 0400, 0400}, {0664, 002, 0664, 0664},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "source " << c.source << ", umask " << c.mask);
    shell("rm -rf '" + out + "'/* '" + dir.path + "/rebuilt'");
    ASSERT_EQ(chmod(source.c_str(), c.source), 0);
    umask(c.mask);
    fake_nice::reset();
    split_into(out);
    for (const std::string &name : piece_names("film.avi", 3))
      EXPECT_EQ(mode_of(out + "/" + name), c.pieces) << std::oct << name;
    EXPECT_EQ(mode_of(out + "/film.avi.sha256"), c.pieces) << "checksum file";

    make_dir(dir / "rebuilt");
    join_into(dir / "rebuilt");
    EXPECT_EQ(mode_of(dir / "rebuilt/film.avi"), c.rebuilt);
    EXPECT_TRUE(read_file(dir / "rebuilt/film.avi") == bytes);
  }
}

// The file a join replaces keeps who may read it: a private file stays
// private, and its owner, group, set-user bit, access list and extended
// attributes come over, whatever the pieces' own.
TEST_F(Rights, TheRebuiltFileKeepsTheReplacedFilesRightsAndAttributes)
{
  split_into(out);
  const std::string rebuilt = dir / "rebuilt";
  make_dir(rebuilt);
  const std::string old_file = rebuilt + "/film.avi";
  struct Case {
    const char *what;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    bool acl;
  };
  const Case cases[] = {
      {"private", 0600, 0, 0, false},
      {"another owner and group", 0640, 65534, 65534, false},
      {"set-user bit", 04750, 65534, 0, false},
      {"an access list", 0640, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(old_file, "the old file");
    ASSERT_EQ(chown(old_file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(old_file.c_str(), c.mode), 0);
    ASSERT_EQ(setxattr(old_file.c_str(), "user.origin", "kept", 4, 0), 0);
    const std::string acl = access_list(6, 4, 4, 4, 0);
    if (c.acl && setxattr(old_file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system holds no access lists";
    }
    const mode_t with_acl = mode_of(old_file);

    join_into(rebuilt);
    EXPECT_TRUE(read_file(old_file) == bytes);
    struct stat st;
    ASSERT_EQ(stat(old_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, with_acl) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(attribute(old_file, "user.origin"), "kept");
    if (c.acl) {
      EXPECT_EQ(attribute(old_file, "system.posix_acl_access"), acl);
    }
    unlink(old_file.c_str());
  }
}

// A link at the rebuilt name is replaced, and what it points to keeps its
// rights: the rebuilt file takes its first piece's.
TEST_F(Rights, ALinkAtTheRebuiltNameGivesNoRights)
{
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  split_into(out);
  const std::string rebuilt = dir / "rebuilt";
  make_dir(rebuilt);
  const std::string target = dir / "target";
  write_file(target, "elsewhere");
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  ASSERT_EQ(symlink(target.c_str(), (rebuilt + "/film.avi").c_str()), 0);
  join_into(rebuilt);
  EXPECT_EQ(mode_of(rebuilt + "/film.avi"), 0640u);
  EXPECT_EQ(read_file(target), "elsewhere");
  EXPECT_EQ(mode_of(target), 0604u);
}
