// Helpers of the system tests: a fresh temporary directory, files and
// directories made in it, stamps and attributes set on them, and a child
// process that runs as an unprivileged user. The helpers of every test
// binary are in support/test_support.h.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace vek::testing {

// The bytes that a text of hex digit pairs stands for.
inline std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

using test_support::find_all;
using test_support::find_one;
using test_support::named;
using test_support::names;

using test_support::utc_seconds;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string templ = test_support::temporary_template("vek-system");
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
  // `count` empty files in the directory `relative`, the i-th named by the
  // printf format `format` with i (a number from 0), made through one
  // handle of the directory.
  void numbered_files(std::string_view relative, int count, const char* format) const {
    int dir = ::openat(fd_, std::string(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << relative << ": " << std::strerror(errno);
    for (int i = 0; i < count; ++i) {
      char name[NAME_MAX + 1];
      std::snprintf(name, sizeof name, format, i);
      int f = ::openat(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (f < 0) {
        ::close(dir);
        FAIL() << relative << "/" << name << ": " << std::strerror(errno);
      }
      ::close(f);
    }
    ::close(dir);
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

  // Removes an entry, and a directory with everything in it.
  void remove(std::string_view relative) const {
    Parent p = parent_of(relative);
    int dir = ::openat(p.fd, p.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
      remove_contents(dir);
      ::close(dir);
    }
    EXPECT_EQ(::unlinkat(p.fd, p.name.c_str(), dir >= 0 ? AT_REMOVEDIR : 0), 0)
        << relative << ": " << std::strerror(errno);
    p.close();
  }

  // The names of a directory in the order that the kernel reads them.
  std::vector<std::string> read_order(std::string_view relative = ".") const;

  // A directory `top`, a chain of `levels` directories below it, the one
  // at depth i named by `name_of(i)`, and an empty file `bottom` in the
  // last one; made one level at a time, each relative to the one above, so
  // the chain may be far deeper than a path can be long.
  void chain(const char* top, int levels, const std::function<const char*(int)>& name_of,
             const char* bottom) const {
    int fd = ::dup(fd_);
    ASSERT_EQ(::mkdirat(fd, top, 0755), 0);
    int next = ::openat(fd, top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    for (int i = 0; i < levels; ++i) {
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::mkdirat(fd, name_of(i), 0755), 0);
      next = ::openat(fd, name_of(i), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(::openat(fd, bottom, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(fd);
  }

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

// Runs `body` in a child process as the unprivileged user 65534, with no
// supplementary groups, when this process runs as root (whose permission
// checks would otherwise pass), or as this user otherwise. Returns the child's exit status; the
// body reports through it (0: passed).
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(97);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What one run of a program wrote, and how it ended.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;    // the exit status, or 128 + the signal
  long peak_kib = 0;  // the program's peak resident memory
};

struct RunOptions {
  std::string cwd = ".";
  std::vector<std::string> environment = {"TZ=UTC0"};
  bool unprivileged = false;  // as the user 65534 when this process runs as root
  int timeout_seconds = 60;   // then the program is killed
  std::string stdout_path;    // standard output goes there instead of being collected
  long open_files = 0;        // a limit of open files, soft and hard, when above 0
  long data_bytes = 0;        // a limit of the data segment (RLIMIT_DATA), when above 0
  bool one_cpu = false;       // runs on the first CPU that this process may use only
  // With open_files: every descriptor below the limit but this many is
  // open when the program starts (as inherited ones are), when above 0.
  long free_files = 0;
};

// Runs `program` with `arguments` (argv[0] is the program's path), its
// standard input empty, and collects both output streams.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                             const RunOptions& options = {}) {
  RunResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.environment;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    if (options.stdout_path.empty()) {
      ::dup2(out[1], 1);
    } else {
      int file = ::open(options.stdout_path.c_str(), O_WRONLY);
      if (file < 0) ::_exit(124);
      ::dup2(file, 1);
    }
    if (options.data_bytes > 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.data_bytes),
                             static_cast<rlim_t>(options.data_bytes)};
      if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(123);
    }
    if (options.open_files > 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.open_files),
                             static_cast<rlim_t>(options.open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(123);
    }
    ::dup2(err[1], 2);
    if (options.one_cpu) {
      cpu_set_t all, one;
      CPU_ZERO(&one);
      if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(122);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &one);
        break;
      }
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(122);
    }
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(125);
    if (options.open_files > 0 && options.free_files > 0) {
      // Standard input, copied onto every number from 3 up to the last
      // that is held (the pipes' other ends, and whatever else is open
      // there, are no longer needed).
      for (long fd = 3; fd < options.open_files; ++fd) {
        if (fd >= options.open_files - options.free_files) ::close(static_cast<int>(fd));
        else if (::dup2(0, static_cast<int>(fd)) < 0) ::_exit(121);
      }
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (child < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
  char buffer[65536];
  while (open_streams > 0) {
    int left = static_cast<int>(deadline - std::time(nullptr));
    if (left <= 0 || ::poll(fds, 2, left * 1000) <= 0) {
      ::kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const struct pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  result.peak_kib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Text lines as the program's text streams write them on Linux: each ends
// in a line feed.
inline std::string written_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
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
