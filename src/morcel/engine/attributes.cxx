// The replaced file's rights and attributes, carried to the rebuilt file.
#include "attributes.h"

#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// The names of a file's extended attributes, each ended by a null byte;
// empty when it has none or they cannot be read.
static std::vector<char> attribute_names(int fd)
{
  for (int attempt = 0; attempt < 4; attempt++) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::vector<char> names((size_t)size);
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize((size_t)got);
      return names;
    }
    if (errno != ERANGE) return {};  // else they grew meanwhile: again
  }
  return {};
}

// Each attribute the process may read from one and write to the other:
// the access lists (system.posix_acl_*) and the user's own (user.*) for
// anyone, the others where the process has the rights.
static void copy_extended_attributes(int from, int to)
{
  const std::vector<char> names = attribute_names(from);
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char *name = &names[at];
    at += std::char_traits<char>::length(name) + 1;
    const ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize((size_t)size);
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) fsetxattr(to, name, value.data(), (size_t)got, 0);
  }
}

void keep_attributes(int folder, const char *name, int to)
{
  struct stat old;
  if (fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) return;
  // Owner first: a change of owner clears the set-user and set-group bits
  // that the mode then gives back. A user who may not give the file its
  // owner may still give it its group.
  if (fchown(to, old.st_uid, old.st_gid) != 0 && fchown(to, (uid_t)-1, old.st_gid) != 0) {
    // Neither: the file is the user's, with the user's group.
  }
  fchmod(to, old.st_mode & 07777);
  // The attributes are read through the file itself; one the user may not
  // open for reading keeps them.
  const Descriptor from(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (from) copy_extended_attributes(from.get(), to);
}
