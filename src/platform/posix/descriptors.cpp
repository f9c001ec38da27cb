// Descriptors and directory reads (descriptors.h).
#include "platform/posix/descriptors.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vek::posix {

std::optional<Identity> identity_at(int dirfd, const char* name, int flags) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, flags) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// With AT_EMPTY_PATH the empty name stands for the descriptor itself, so nothing is looked up in
// the directory.
std::optional<Identity> identity_of(int fd) { return identity_at(fd, "", AT_EMPTY_PATH); }

const std::optional<Identity>& root_identity() {
  // A failure is kept too: if the first call finds no identity, later calls answer nullopt as
  // well.
  static const std::optional<Identity> root = identity_at(AT_FDCWD, "/", 0);
  return root;
}

namespace {

// More descriptors than any share here needs.
constexpr rlim_t kMostCounted = 1 << 20;

// The descriptors borrowed now, one entry per hold; a few at most.
std::vector<int>& borrowed() {
  // No lock guards this list, so threads must not hold, release or ask about descriptors at the
  // same time.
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
  // A borrowed handle stays open because an operation is still using its number; closing it would
  // let another open take that number over.
  if (!root.valid() || is_borrowed(root.get())) return false;
  root.reset();
  return true;
}

std::optional<std::size_t> free_descriptors() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  int list = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) {
    // Having no descriptor left for the list is itself the answer: none are free.
    if (errno == EMFILE || errno == ENFILE) return 0;
    return std::nullopt;
  }
  // Only descriptors below the limit take a number that an open could
  // have; the one that reads the list is free again afterwards.
  std::size_t open = 0;
  bool failed = false;
  alignas(struct dirent64) char buffer[4096];
  for (;;) {
    ssize_t n = ::getdents64(list, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    // Records vary in length, so each one's d_reclen leads to the next.
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      // Skips "." and "..", which are not descriptors.
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      unsigned long long number = std::strtoull(entry->d_name, nullptr, 10);
      if (number < limit.rlim_cur && number != static_cast<unsigned long long>(list)) ++open;
    }
  }
  ::close(list);
  if (failed) return std::nullopt;
  // Keeps the unsigned subtraction below from wrapping. With a limit of 1024 and 10 open, 1014 are
  // left.
  if (limit.rlim_cur <= open) return 0;
  rlim_t left = limit.rlim_cur - open;
  return static_cast<std::size_t>(std::min<rlim_t>(left, std::numeric_limits<std::size_t>::max()));
}

const DescriptorLimit& raise_descriptor_limit() {
  static const DescriptorLimit* raised = [] {
    auto* limit = new DescriptorLimit;  // never destroyed: outlives every caller
    struct rlimit now;
    rlim_t allowed = 256;
    if (::getrlimit(RLIMIT_NOFILE, &now) == 0) {
      if (now.rlim_cur < now.rlim_max) {
        rlim_t wanted = now.rlim_cur;
        now.rlim_cur = now.rlim_max;
        // When the raise fails the old soft limit is still in force, so it is put back for
        // `allowed` to take.
        if (::setrlimit(RLIMIT_NOFILE, &now) != 0) now.rlim_cur = wanted;
      }
      allowed = now.rlim_cur;
    }
    limit->allowed = static_cast<std::size_t>(std::min<rlim_t>(allowed, kMostCounted));
    // Counted after the raise, so that it is measured against the new soft limit.
    limit->free_when_raised = free_descriptors().value_or(limit->allowed);
    return limit;
  }();
  return *raised;
}

std::size_t read_ahead_descriptors() {
  const DescriptorLimit& limit = raise_descriptor_limit();
  // With 400 free the share is 100; from 1024 free on it stays at 256, and with fewer than 4 it is
  // 0.
  return std::min<std::size_t>(free_descriptors().value_or(limit.allowed) / 4, 256);
}

std::size_t threads_within_data_limit() {
  static const std::size_t threads = [] {
    constexpr rlim_t kThreadCost = rlim_t{1} << 20;
    rlimit data{};
    if (::getrlimit(RLIMIT_DATA, &data) != 0 || data.rlim_cur == RLIM_INFINITY)
      return std::numeric_limits<std::size_t>::max();
    // A limit of 1 GiB allows 64 threads, and one below 16 MiB allows none.
    return static_cast<std::size_t>(data.rlim_cur / 16 / kThreadCost);
  }();
  return threads;
}

Fd reopen_directory(int fd, Refusal* refusal) {
  // Opening "." gives a separate read position, which dup would not: a duplicate shares its
  // position with the original. AT_FDCWD works here too, but being negative it has no /proc path
  // to fall back on.
  int again = open_retrying([fd] { return ::openat(fd, ".", kOpenDirectory); });
  if (again < 0 && errno == EACCES && fd >= 0) {
    // Readable but not searchable: "." cannot be looked up in it.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    again = open_retrying([&path] { return ::open(path, kOpenDirectory); });
  }
  // errno is still that of the last open tried, so after the fallback it is the fallback's error
  // that is noted.
  if (again < 0) refusal->note(errno);
  return Fd(again);
}

void Borrowed::hold(int fd) {
  // The old hold goes first, so a negative `fd` leaves this object holding nothing.
  release();
  if (fd < 0) return;
  borrowed().push_back(fd);
  fd_ = fd;
}

void Borrowed::release() {
  if (fd_ < 0) return;
  std::vector<int>& held = borrowed();
  // Only one entry is erased, the latest with this number. If two objects hold descriptor 7, it
  // stays borrowed until both have let go.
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
