// Helpers of the system tests: a fresh temporary directory, files and
// directories made in it, stamps and attributes set on them, and a child
// process that runs as an unprivileged user.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::testing {

// Seconds since 1970 of a UTC calendar time.
inline std::time_t utc_seconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return ::timegm(&t);
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vek-system-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    path_ = buffer.data();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~TempDir() {
    if (fd_ >= 0) {
      remove_contents(fd_);
      ::close(fd_);
    }
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // The absolute path of something inside.
  std::string at(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  // Paths are relative to the directory; they may be longer than PATH_MAX,
  // as each is made component by component.
  void mkdir(std::string_view relative, mode_t mode = 0755) const {
    Parent p = parent_of(relative);
    ASSERT_EQ(::mkdirat(p.fd, p.name.c_str(), mode), 0) << relative << ": " << std::strerror(errno);
    p.close();
  }
  void file(std::string_view relative, std::string_view content = "", mode_t mode = 0644) const {
    Parent p = parent_of(relative);
    int f = ::openat(p.fd, p.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(f, 0) << relative << ": " << std::strerror(errno);
    ASSERT_EQ(::write(f, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::fchmod(f, mode);
    ::close(f);
    p.close();
  }
  void symlink(std::string_view target, std::string_view relative) const {
    Parent p = parent_of(relative);
    ASSERT_EQ(::symlinkat(std::string(target).c_str(), p.fd, p.name.c_str()), 0)
        << relative << ": " << std::strerror(errno);
    p.close();
  }
  // Sets last-write and last-access of the entry itself (not of a link's
  // target).
  void stamp(std::string_view relative, std::time_t write, std::time_t access) const {
    Parent p = parent_of(relative);
    struct timespec times[2] = {{access, 0}, {write, 0}};
    ASSERT_EQ(::utimensat(p.fd, p.name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << relative << ": " << std::strerror(errno);
    p.close();
  }
  void stamp(std::string_view relative, std::time_t both) const { stamp(relative, both, both); }
  void set_attribute(std::string_view relative, std::string_view value) const {
    ASSERT_EQ(::setxattr(at(relative).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0)
        << relative << ": " << std::strerror(errno);
  }
  void chmod(std::string_view relative, mode_t mode) const {
    Parent p = parent_of(relative);
    ASSERT_EQ(::fchmodat(p.fd, p.name.c_str(), mode, 0), 0) << relative;
    p.close();
  }

  // The names of a directory in the order that the kernel reads them.
  std::vector<std::string> read_order(std::string_view relative = ".") const;

 private:
  struct Parent {
    int fd;
    bool owned;
    std::string name;
    void close() const {
      if (owned) ::close(fd);
    }
  };

  // Opens the directory holding the last component, step by step.
  Parent parent_of(std::string_view relative) const {
    int current = fd_;
    bool owned = false;
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = relative.find('/', start);
      if (slash == std::string_view::npos) break;
      std::string part(relative.substr(start, slash - start));
      int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (owned) ::close(current);
      current = next;
      owned = true;
      start = slash + 1;
      if (current < 0) break;
    }
    return {current, owned, std::string(relative.substr(start))};
  }

  static void remove_contents(int dir) {
    ::fchmod(dir, 0700);
    int again = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = ::fdopendir(again);
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        ::fchmodat(dir, name.c_str(), 0700, 0);
        int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          remove_contents(sub);
          ::close(sub);
        }
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(dir, name.c_str(), 0);
      }
    }
  }

  std::string path_;
  int fd_ = -1;
};

// The names of a directory in the order that the kernel reads them.
inline std::vector<std::string> read_order_of(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

inline std::vector<std::string> TempDir::read_order(std::string_view relative) const {
  return read_order_of(at(relative));
}

// Runs `body` in a child process as the unprivileged user 65534 when this
// process runs as root (whose permission checks would otherwise pass), or
// as this user otherwise. Returns the child's exit status; the body reports
// through it (0: passed).
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(97);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The number of file descriptors open in this process.
inline int open_descriptor_count() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++count;
  ::closedir(d);
  return count - 1;  // the one that reads the list
}

}  // namespace vek::testing
