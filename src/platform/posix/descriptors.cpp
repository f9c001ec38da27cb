// Descriptors and directory reads (descriptors.h).
#include "platform/posix/descriptors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace vek::posix {

std::optional<Identity> identity_at(int dirfd, const char* name, int flags) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, flags) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

std::optional<Identity> identity_of(int fd) { return identity_at(fd, "", AT_EMPTY_PATH); }

const std::optional<Identity>& root_identity() {
  static const std::optional<Identity> root = identity_at(AT_FDCWD, "/", 0);
  return root;
}

int root_lookup_fd() {
  static Fd* root = new Fd;  // never destroyed: outlives every caller
  if (!root->valid()) root->reset(::open("/", kOpenLookup));
  return root->get();
}

Fd reopen_directory(int fd) {
  int again = ::openat(fd, ".", kOpenDirectory);
  if (again < 0 && errno == EACCES && fd >= 0) {
    // Readable but not searchable: "." cannot be looked up in it.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    again = ::open(path, kOpenDirectory);
  }
  if (again < 0) note_failure(errno);
  return Fd(again);
}

namespace {
bool refusal_noted = false;
}  // namespace

// Not there (or not a directory, or a path that cannot name one): the
// search finds nothing. Anything else stops a directory that is there.
bool is_refusal(int error) {
  return error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP &&
         error != ENAMETOOLONG;
}

void note_failure(int error) {
  if (is_refusal(error)) refusal_noted = true;
}

bool refused() { return refusal_noted; }

void clear_refusal() { refusal_noted = false; }

}  // namespace vek::posix
