// Descriptors and directory reads (descriptors.h).
#include "platform/posix/descriptors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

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

namespace {

// The descriptors borrowed now, one entry per hold; a few at most.
std::vector<int>& borrowed() {
  static std::vector<int>* held = new std::vector<int>;  // never destroyed
  return *held;
}

Fd& root_lookup() {
  static Fd* root = new Fd;  // never destroyed: outlives every caller
  return *root;
}

}  // namespace

int root_lookup_fd() {
  Fd& root = root_lookup();
  if (!root.valid()) root.reset(open_retrying([] { return ::open("/", kOpenLookup); }));
  return root.get();
}

bool give_up_root_lookup() {
  Fd& root = root_lookup();
  if (!root.valid() || is_borrowed(root.get())) return false;
  root.reset();
  return true;
}

Fd reopen_directory(int fd) {
  int again = open_retrying([fd] { return ::openat(fd, ".", kOpenDirectory); });
  if (again < 0 && errno == EACCES && fd >= 0) {
    // Readable but not searchable: "." cannot be looked up in it.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    again = open_retrying([&path] { return ::open(path, kOpenDirectory); });
  }
  if (again < 0) note_failure(errno);
  return Fd(again);
}

void Borrowed::hold(int fd) {
  release();
  if (fd < 0) return;
  borrowed().push_back(fd);
  fd_ = fd;
}

void Borrowed::release() {
  if (fd_ < 0) return;
  std::vector<int>& held = borrowed();
  for (std::size_t i = held.size(); i-- > 0;) {
    if (held[i] != fd_) continue;
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  fd_ = -1;
}

bool is_borrowed(int fd) {
  for (int held : borrowed())
    if (held == fd) return true;
  return false;
}

}  // namespace vek::posix
