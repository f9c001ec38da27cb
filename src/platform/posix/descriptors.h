// Descriptors and directory reads, the plumbing under every other part of
// the Linux platform: a descriptor that closes itself, the identity of a
// directory, the two ways in which a directory is opened, and a reader of a
// directory's entries in large batches.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace vek::posix {

// A directory to read, and one that is only a base for lookups (which
// needs no read permission).
inline constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
inline constexpr int kOpenLookup = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor, no longer closed by this.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Which file a name or a descriptor stands for.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_at(int dirfd, const char* name, int flags);
// The directory that a descriptor (or AT_FDCWD) stands for.
std::optional<Identity> identity_of(int fd);
// The identity of "/", found once.
const std::optional<Identity>& root_identity();

// "/" opened for lookups, kept from the first call on; -1 when it cannot be
// opened (then the next call tries again).
int root_lookup_fd();
// Closes the kept handle of "/" unless it is borrowed; false when there was
// none to close.
bool give_up_root_lookup();

// --- Running out of descriptors ---
//
// The layer keeps some handles only to save work (the directories that
// the read ahead of a walk reads, the directories of recent resolutions,
// the handle of the search closed last, the handle of "/") and gives the
// handles of waiting searches up beyond a budget (parking.h). When an open
// fails all the same for want of descriptors (EMFILE, ENFILE, as under a
// tiny limit or with many inherited), the layer gives up such handles (the
// read ahead's all at once), or parks one more search, and tries again,
// until the open succeeds or nothing is left to give up: a listing never
// loses a directory merely for want of a descriptor while one can be had.

// A descriptor that an operation stands on while it works (the directory a
// resolution has reached, the directory a scan reads): while one of these
// holds it, it is not given up.
class Borrowed {
 public:
  Borrowed() = default;
  explicit Borrowed(int fd) { hold(fd); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { release(); }

  // Holds `fd` (a negative one, such as AT_FDCWD, needs no holding), after
  // letting go of the one held before.
  void hold(int fd);
  void release();

 private:
  int fd_ = -1;
};
bool is_borrowed(int fd);

// Gives up one handle that is kept only to save work, else parks the
// search stepped least recently: one descriptor more for the next open.
// False when there is nothing left to give up (parking.cpp).
bool give_up_a_handle();

// Calls `open` (an openat or the like, giving a descriptor or -1) again
// while it fails for want of descriptors, each time after give_up_a_handle;
// returns its last result, errno as that call left it.
// Only the listing's thread gives handles up: they are its searches'. The
// read ahead's workers (read_ahead.h) take an open's first answer, and
// leave a directory that they cannot open to the listing.
inline thread_local bool may_give_up_handles = true;
// Set when an open on a thread that may not give handles up failed for
// want of descriptors: what that thread read may then lack what the open
// would have given (a worker leaves such a directory to the listing).
inline thread_local bool ran_short_of_descriptors = false;

template <typename Open>
int open_retrying(Open open) {
  for (;;) {
    int fd = open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    if (!may_give_up_handles) {
      ran_short_of_descriptors = true;
      return fd;
    }
    int error = errno;
    bool gave = give_up_a_handle();
    errno = error;
    if (!gave) return fd;
  }
}

// How many more descriptors the process may open now: its soft limit less
// the descriptors open below it (inherited ones count as well), as
// /proc/self/fd tells; nullopt when that cannot be told.
std::optional<std::size_t> free_descriptors();

// The limit of open descriptors, raised once, on the first call, from the
// soft limit to the hard one: the limit (at most 2^20, more than any share
// here needs) and how many could still be opened just then (the limit where
// that cannot be told). The searches' budget of handles is half of the
// latter (parking.h).
struct DescriptorLimit {
  std::size_t allowed = 0;
  std::size_t free_when_raised = 0;
};
const DescriptorLimit& raise_descriptor_limit();

// How many descriptors the read ahead of the -R walk may hold
// (read_ahead.h): a quarter of what may still be opened now, at most 256.
std::size_t read_ahead_descriptors();

// How many threads of its own each pool of them (the read ahead's workers,
// the record fill's helpers) may start within the process's data limit
// (RLIMIT_DATA): each costs about 1 MiB of it (its stack and a heap arena
// of the C library), and each pool takes at most a sixteenth of the limit,
// so that the listing keeps the rest for its table; no bound when the
// limit is unset.
std::size_t threads_within_data_limit();

// Refusals: a directory that is there but cannot be opened or read (no
// permission, an I/O error, a file system whose server or daemon has gone
// away, no descriptor to be had), as opposed to one that is not there at
// all. The searches answer a refusal as "access denied" rather than "no
// more files". Not there (or not a directory, or a path that cannot name
// one): the search finds nothing. Anything else stops a directory that is
// there.
inline bool is_refusal(int error) {
  return error != 0 && error != ENOENT && error != ENOTDIR && error != ELOOP &&
         error != ENAMETOOLONG;
}

// The refusal that an operation met on its way, if any: the error of the
// latest failed open or read that was a refusal. Each resolution carries
// its own (Place, resolution.h) and hands it back with what it found.
struct Refusal {
  int error = 0;
  void note(int failed) {
    if (is_refusal(failed)) error = failed;
  }
  bool met() const { return error != 0; }
};

// A new open description of the directory that `fd` stands for, with its
// own read position, opened for reading; when it cannot be had, why is
// noted in *refusal.
Fd reopen_directory(int fd, Refusal* refusal);

// Reads a directory in batches of kDirectoryBatch bytes, one entry at a
// time.
class DirectoryReader {
 public:
  static constexpr std::size_t kDirectoryBatch = 32 * 1024;

  // The next entry, or false at the end, or on an error, which ends the
  // read as well (failed() then tells, and error() why). Inline: the scan
  // of a directory calls it per entry.
  bool next(int fd, const char** name, unsigned char* type) {
    if (!has_next(fd)) return false;
    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    *name = entry->d_name;
    *type = entry->d_type;
    return true;
  }

  // Whether there is a next entry, reading the next batch when the latest
  // one has been gone through (as next() would).
  bool has_next(int fd) {
    while (at_ >= used_) {
      if (done_) return false;
      // Not cleared: only the pages that the kernel fills are touched.
      if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kDirectoryBatch);
      ssize_t n = ::getdents64(fd, buffer_.get(), kDirectoryBatch);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) error_ = errno;
        done_ = true;
        return false;
      }
      used_ = static_cast<std::size_t>(n);
      at_ = 0;
      ++batches_;
    }
    return true;
  }

  // Gives the buffer back (a scan that no longer reads: one that holds it
  // open for a deep walk would otherwise hold it all the while).
  void release() {
    buffer_.reset();
    restart();
  }

  // Ready for another directory; the buffer is kept.
  void restart() {
    used_ = at_ = 0;
    batches_ = 0;
    done_ = false;
    error_ = 0;
  }

  // How many batches have been read since restart(), and whether the
  // latest one has been gone through (the next entry needs another read).
  std::size_t batches() const { return batches_; }
  bool batch_used_up() const { return at_ >= used_; }

  // Whether the read ended on an error rather than at the end.
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t at_ = 0;
  std::size_t batches_ = 0;
  bool done_ = false;
  int error_ = 0;
};

}  // namespace vek::posix
