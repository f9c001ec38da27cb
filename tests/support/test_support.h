// Helpers that every test binary shares: files read whole, temporary names
// under $TMPDIR, the text streams' line ends, a fixture loaded into the
// in-memory file system, a child process that runs part of the program and
// ends through DosExit, the option flags set by their letters, packed
// stamps written as dates and times, UTC calendar times as seconds, and the
// results of a search collected into a vector.
// (Only what a test calls must link: the in-memory helpers, for one, are
// for the binaries that link memfs.)
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include "windows/child_process.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/records.h"
#include "memfs/memfs.h"
#include "platform/platform.h"

namespace vek::test_support {

// The whole content of a file; empty when it cannot be read.
inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A template for mkstemp or mkdtemp: $TMPDIR (or /tmp), the name, and the
// six X's.
inline std::string temporary_template(std::string_view name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + std::string(name) + "-XXXXXX";
}

// The host's line end, as the text streams write a "\n": CR LF on
// Windows, a line feed on Linux.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// The text as the text streams write it: every "\n" as kLineEnd.
inline std::string as_written(std::string_view text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted.append(kLineEnd);
    else converted.push_back(c);
  }
  return converted;
}

// Loads a fixture into the in-memory file system; the test fails when it
// cannot be read.
inline void load(std::string_view fixture) {
  std::string error;
  ASSERT_TRUE(memfs::load_fixture(fixture, &error)) << error;
}

// What a child process wrote, and how it ended.
struct ChildRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal
};

#ifdef _WIN32
// Runs `body` in a child process, the test program started again (see
// windows/child_process.h); the child ends through DosExit with body's
// result. Standard output is buffered by the platform layer and flushed only
// when the process ends, so whatever prints, or ends the process, runs so.
template <typename Body>
ChildRun run_in_child(Body body) {
  win32_test::ChildOutput child = win32_test::run_body_in_child(body);
  return {child.out, child.err, child.status};
}
#else
inline constexpr unsigned kChildSeconds = 30;

// Runs `body` in a child process whose standard output and error go to
// temporary files; the child ends through DosExit with body's result.
// Standard output is buffered by the platform layer and flushed only when
// the process ends, so whatever prints, or ends the process, runs so.
template <typename Body>
ChildRun run_in_child(Body body) {
  std::string out_path = temporary_template("vek-test-out");
  std::string err_path = temporary_template("vek-test-err");
  int out_fd = mkstemp(out_path.data());
  int err_fd = mkstemp(err_path.data());
  ChildRun run;
  if (out_fd < 0 || err_fd < 0) {
    ADD_FAILURE() << "cannot make temporary files";
    return run;
  }
  std::fflush(nullptr);  // nothing of the parent's buffers may reach the child's files
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    alarm(kChildSeconds);  // a child that runs away is stopped, and the test fails
    DosExit(body());
  }
  close(out_fd);
  close(err_fd);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_whole_file(out_path);
  run.err = read_whole_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
}
#endif

// Every flag, in the order of Options, by its letter.
inline constexpr std::pair<char, uint8_t Options::*> kFlagLetters[] = {
    {'a', &Options::opt_a}, {'A', &Options::opt_A}, {'b', &Options::opt_b}, {'c', &Options::opt_c},
    {'C', &Options::opt_C}, {'d', &Options::opt_d}, {'F', &Options::opt_F}, {'j', &Options::opt_j},
    {'l', &Options::opt_l}, {'m', &Options::opt_m}, {'p', &Options::opt_p}, {'q', &Options::opt_q},
    {'r', &Options::opt_r}, {'R', &Options::opt_R}, {'s', &Options::opt_s}, {'t', &Options::opt_t},
    {'u', &Options::opt_u}, {'x', &Options::opt_x},
};

// Sets exactly the flags named by their letters (opt_X for the letter X).
inline void set_options(std::string_view letters) {
  options = {};
  for (char c : letters) {
    bool known = false;
    for (const auto& [letter, flag] : kFlagLetters) {
      if (letter != c) continue;
      options.*flag = 1;
      known = true;
    }
    if (!known) FAIL() << "no such flag: " << c;
  }
}

// The letters of the flags that are set, in the order of Options.
inline std::string flags_set() {
  std::string letters;
  for (const auto& [letter, flag] : kFlagLetters) {
    if (options.*flag > 1) return "flag above 1";
    if (options.*flag) letters.push_back(letter);
  }
  return letters;
}

// A packed DOS date and time, from their fields.
// A packed date as the platform gives it (platform.h, SearchRecord): the
// 16-bit DOS date from 1980 to 2107, widened beyond.
constexpr int32_t packed_date(int year, int month, int day) {
  return (year - 1980) * 512 + month * 32 + day;
}
constexpr uint16_t packed_time(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

// Seconds since 1970 of a UTC calendar time (_mkgmtime is the C runtime's
// timegm on Windows).
inline std::time_t utc_seconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
#ifdef _WIN32
  return ::_mkgmtime(&t);
#else
  return ::timegm(&t);
#endif
}

// Every result of a search, in order; the search is closed.
inline std::vector<SearchRecord> find_all(std::string_view pattern, uint16_t mask = kSearchAll,
                                          SearchFields fields = kSearchFieldsAll) {
  std::vector<SearchRecord> found;
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  if (DosFindFirst(pattern, &handle, mask, &record, fields) != 0) return found;
  do found.push_back(record);
  while (DosFindNext(handle, &record) == 0);
  EXPECT_EQ(DosFindClose(handle), 0);
  return found;
}

// The one result of a search without wildcards.
inline std::optional<SearchRecord> find_one(std::string_view path, uint16_t mask = kSearchAll,
                                            SearchFields fields = kSearchFieldsAll) {
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  if (DosFindFirst(path, &handle, mask, &record, fields) != 0) return std::nullopt;
  EXPECT_NE(DosFindNext(handle, &record), 0);
  EXPECT_EQ(DosFindClose(handle), 0);
  return record;
}

// The names of `records`, in order.
inline std::vector<std::string> names(const std::vector<SearchRecord>& records) {
  std::vector<std::string> n;
  for (const SearchRecord& r : records) n.push_back(r.name);
  return n;
}

// The record of that name among `records`, or nullptr.
inline const SearchRecord* named(const std::vector<SearchRecord>& records, std::string_view name) {
  for (const SearchRecord& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace vek::test_support
