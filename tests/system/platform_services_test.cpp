// The real platform's other services: the environment and the locale it
// names, the command-line block made from the host's arguments, the type
// of standard output and of standard error, and the heap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform_test_support.h"

extern char** environ;

namespace vek {
namespace {

TEST(Environment, TheFirstEntryOfExactlyThatName) {
  std::string entries[] = {"COLUMNS=132", "COLUMNSX=1", "VEKFLAGS=", "columns=7",
                           "COLUMNS=99",  "PATH=/bin",  "=odd",      "NOEQUALS"};
  std::vector<char*> fake;
  for (std::string& e : entries) fake.push_back(e.data());
  fake.push_back(nullptr);
  char** saved = environ;
  environ = fake.data();
  std::optional<std::string_view> columns = environment_value("COLUMNS");
  std::optional<std::string_view> flags = environment_value("VEKFLAGS");
  std::optional<std::string_view> lower = environment_value("columns");
  std::optional<std::string_view> missing = environment_value("COLUMN");
  std::optional<std::string_view> bare = environment_value("NOEQUALS");
  environ = saved;
  EXPECT_EQ(columns, std::optional<std::string_view>("132"));
  EXPECT_EQ(flags, std::optional<std::string_view>(""));  // present, empty
  EXPECT_EQ(lower, std::optional<std::string_view>("7"));
  EXPECT_FALSE(missing);
  EXPECT_FALSE(bare);
}

TEST(CommandLine, TheBlockComesFromTheHostsArgumentsOnce) {
  std::string args[] = {"./bin/vek", "-l", "a b", "*.C", "it's", ""};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  set_host_arguments(static_cast<int>(argv.size() - 1), argv.data());
  CommandLineBlock block = command_line_block();
  EXPECT_EQ(block.program_path, "./bin/vek");
  EXPECT_EQ(block.argument_text, "-l a' 'b *.C it\\'s ''");
  // The text is made once; the block stays as it was.
  std::string other = "other";
  char* other_argv[] = {other.data(), other.data(), nullptr};
  set_host_arguments(2, other_argv);
  EXPECT_EQ(command_line_block().argument_text, "-l a' 'b *.C it\\'s ''");
  set_host_arguments(static_cast<int>(argv.size() - 1), argv.data());
}

// Points standard output (1) or standard error (2) at `fd` while asking
// that stream's question.
bool character_device_as(int stream, int fd) {
  int saved = ::dup(stream);
  ::dup2(fd, stream);
  bool answer = stream == 1 ? stdout_is_character_device() : stderr_is_character_device();
  ::dup2(saved, stream);
  ::close(saved);
  return answer;
}

bool character_device_with_stdout(int fd) { return character_device_as(1, fd); }

TEST(StandardOutput, ACharacterDeviceIsATerminalOrTheNullDevice) {
  int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_TRUE(character_device_with_stdout(null));
  ::close(null);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(character_device_with_stdout(pipe_ends[1]));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  vek::testing::TempDir tmp;
  int file = ::openat(tmp.fd(), "out", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(character_device_with_stdout(file));
  ::close(file);
}

// Standard error asked of itself: a character device as standard output
// is one, whatever standard output is.
TEST(StandardError, ACharacterDeviceIsATerminalOrTheNullDevice) {
  int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  vek::testing::TempDir tmp;
  int file = ::openat(tmp.fd(), "err", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(character_device_as(2, null));
  EXPECT_FALSE(character_device_as(2, pipe_ends[1]));
  EXPECT_FALSE(character_device_as(2, file));
  // Each stream answers for itself.
  int saved = ::dup(1);
  ::dup2(pipe_ends[1], 1);
  EXPECT_TRUE(character_device_as(2, null));
  EXPECT_FALSE(stdout_is_character_device());
  ::dup2(null, 1);
  EXPECT_FALSE(character_device_as(2, file));
  EXPECT_TRUE(stdout_is_character_device());
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(null);
}

// The locale of the process's own environment, by the rule of
// platform/common/locale.cpp (its cases: tests/unit/locale_test.cpp).
TEST(Locale, TakenFromTheProcessEnvironment) {
  struct Case {
    std::vector<std::string> entries;
    bool utf8;
  };
  const Case cases[] = {
      {{"PATH=/bin"}, false},
      {{"LANG=en_US.UTF-8"}, true},
      {{"LANG=en_US.UTF-8", "LC_CTYPE=C"}, false},
      {{"LC_ALL=de_DE.utf8@euro", "LANG=C", "LC_CTYPE=C"}, true},
      {{"LC_ALL=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=POSIX", "LANG=C.UTF-8"}, false},
  };
  char** saved = environ;
  for (const Case& c : cases) {
    std::vector<std::string> entries = c.entries;
    std::vector<char*> fake;
    for (std::string& e : entries) fake.push_back(e.data());
    fake.push_back(nullptr);
    environ = fake.data();
    bool utf8 = locale_is_utf8();
    environ = saved;
    EXPECT_EQ(utf8, c.utf8) << ::testing::PrintToString(c.entries);
  }
}

}  // namespace
}  // namespace vek
