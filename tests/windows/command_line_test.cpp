// The command line: where the program name ends, the argument text after
// it as it stands, and the tests' own quoting, which the system's split of
// the line must read back exactly.
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off: shellapi.h needs windows.h before it
#include <shellapi.h>
// clang-format on

#include <random>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "windows/process_support.h"

namespace vek::win32 {
namespace {

struct Split {
  const char* line;
  const char* program;
  const char* arguments;
};

TEST(CommandLine, TheProgramNameEndsAtABlankOutsideQuotes) {
  const Split cases[] = {
      {"vek -l", "vek", " -l"},
      {"vek", "vek", ""},
      {"", "", ""},
      {"vek\t-l  x", "vek", "\t-l  x"},
      {"\"C:\\Program Files\\vek\\vek.exe\" -l 'a b'", "C:\\Program Files\\vek\\vek.exe",
       " -l 'a b'"},
      {"\"vek.exe\"-l", "vek.exe-l", ""},  // the name goes on after its quotes
      {"C:\\\"my tools\"\\vek.exe *.c", "C:\\my tools\\vek.exe", " *.c"},
      {"\"unfinished name -l", "unfinished name -l", ""},
      {"vek \"a\\\" b\"", "vek", " \"a\\\" b\""},  // the rest exactly as written
  };
  for (const Split& split : cases) {
    SplitLine got = split_program_name(split.line);
    EXPECT_EQ(got.program, split.program) << split.line;
    EXPECT_EQ(got.arguments, split.arguments) << split.line;
  }
}

// The tests pass arguments to children by quote_argument; the system's
// split of the line (the C runtime's rules) must give back every argument
// exactly, whatever it holds.
TEST(CommandLine, QuotedArgumentsComeBackExactly) {
  std::mt19937 random(15);
  const std::wstring alphabet = L"ab \t\"\\'*\u00e9";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::wstring> arguments{L"vek"};
    std::wstring line = L"vek";
    for (int n = random() % 4; n >= 0; --n) {
      std::wstring argument;
      for (int length = random() % 7; length > 0; --length)
        argument.push_back(alphabet[random() % alphabet.size()]);
      arguments.push_back(argument);
      line += L" " + win32_test::quote_argument(argument);
    }
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::wstring> got(split, split + count);
    LocalFree(split);
    ASSERT_EQ(got, arguments) << to_utf8(line);
  }
}

}  // namespace
}  // namespace vek::win32
