// The argument vector builder: argument 0, tokens and quoting, the working
// copy's and tokens' lengths, the vector's growth, and the stop when the
// heap has no room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/expansion.h"
#include "memfs/memfs.h"
#include "support/test_support.h"

namespace {

using Args = std::vector<std::string>;
using vek::test_support::as_written;
using vek::test_support::load;

// Builds from the given block and returns every argument, argument 0 first.
Args build(std::string_view program, std::string_view text) {
  vek::build_argv_from_block({program, text});
  Args args(vek::argument_vector, vek::argument_vector + vek::argument_count);
  vek::release_argv();
  return args;
}

// The arguments after argument 0.
Args operands(std::string_view text) {
  Args args = build("vek", text);
  args.erase(args.begin());
  return args;
}

struct TokenCase {
  std::string text;
  Args expected;
};

TEST(BuildArgv, SplitsAndUnquotesTokens) {
  load("");
  const TokenCase cases[] = {
      {"", {}},
      {"  a \t b  ", {"a", "b"}},
      {"'a b'", {"a b"}},
      {"ab'c d'e", {"abc de"}},
      {"''", {""}},
      {"'abc", {"abc"}},  // the section runs to the end of the text
      {"\\'x", {"'x"}},
      {"'a\\'b'", {"a'b"}},
      {"'a\\b'", {"a\\b"}},
      {"c:\\dir\\x", {"c:\\dir\\x"}},  // backslashes stay in every argument but 0
      {"'*.c'", {"*.c"}},              // quoted: not a pattern
      // Each quote is ordinary inside the other's section.
      {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}},
      // A backslash escapes only the quote that opened the section.
      {"\"a\\'b\"", {"a\\'b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"\\\"x\\\"", {"\"x\""}},
      // Sections and plain pieces join; empty arguments anywhere.
      {"'' x \"\" ''''", {"", "x", "", ""}},
      {"a'b'\"c\"d", {"abcd"}},
      // Whitespace is space, tab, CR and LF; nothing else.
      {"a\rb\nc\td\ve", {"a", "b", "c", "d\ve"}},
      {"'a\tb\r\nc'", {"a\tb\r\nc"}},
      // A trailing backslash, and one before something else, stay.
      {"a\\ b\\\\", {"a\\", "b\\\\"}},
      // Bytes from 0x80 up pass unchanged, and are not lowered.
      {"\xC9t\xE9 AB", {"\xC9t\xE9", "AB"}},
  };
  for (const TokenCase& c : cases)
    EXPECT_EQ(operands(c.text), c.expected) << "text <" << c.text << ">";
}

TEST(BuildArgv, ProgramNameIsLoweredWithForwardSlashes) {
  load("");
  EXPECT_EQ(build("C:\\BIN\\X.EXE", "")[0], "c:/bin/x.exe");
  EXPECT_EQ(build("/usr/Local/bin/VEK", "")[0], "/usr/local/bin/vek");
  EXPECT_EQ(build("\xC9\\Z", "")[0], "\xC9/z");  // only A-Z are lowered
  EXPECT_EQ(build("", "")[0], "");
}

TEST(BuildArgv, ReadsTheCommandLineBlockOfThePlatform) {
  load("program D:\\Tools\\VEK.EXE\ncmdline  -l 'my dir'");
  vek::build_argv();
  Args args(vek::argument_vector, vek::argument_vector + vek::argument_count);
  vek::release_argv();
  EXPECT_EQ(args, (Args{"d:/tools/vek.exe", "-l", "my dir"}));
}

TEST(BuildArgv, TextsEndAtTheirNul) {
  load("");
  using namespace std::string_literals;
  Args args = build("VEK\0junk"s, "a b\0c d"s);
  EXPECT_EQ(args, (Args{"vek", "a", "b"}));
}

TEST(BuildArgv, NoLengthIsCut) {
  load("");
  // Longer than the 127-character token and 4095-character text that the
  // fixed buffers of old would have held.
  std::string long_plain(5000, 'x');
  std::string long_quoted(3002, ' ');
  long_quoted.front() = long_quoted.back() = '\'';
  std::string long_pattern = std::string(1000, 'y') + "*";
  Args args = operands(long_plain + " " + long_quoted + " " + long_pattern);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], long_plain);
  EXPECT_EQ(args[1], std::string(3000, ' '));
  EXPECT_EQ(args[2], long_pattern);  // no match: kept as typed
}

TEST(BuildArgv, OneHundredThousandArguments) {
  load("");
  std::string text;
  for (int i = 0; i < 100000; ++i) text += std::to_string(i) + " ";
  vek::build_argv_from_block({"vek", text});
  ASSERT_EQ(vek::argument_count, 100001);
  EXPECT_STREQ(vek::argument_vector[1], "0");
  EXPECT_STREQ(vek::argument_vector[32768], "32767");
  EXPECT_STREQ(vek::argument_vector[100000], "99999");
  vek::release_argv();
}

struct TokenPatternCase {
  const char* text;
  bool result;
};

TEST(TokenHasPattern, OnlyUnquotedWildcardsCount) {
  const TokenPatternCase cases[] = {
      {"*.c", true},    {"a?", true},       {"x[y", true},
      {"\\*", true},  // a backslash hides no wildcard
      {"'*.c'", false}, {"\"*\"", false},   {"'a'*", true},
      {"'a b'*", true}, {"'a\\'*'", false},  // the escaped quote keeps the section open
      {"\\'*", true},                        // an escaped quote opens nothing
      {"'*", false},                         // the text ends inside the section
      {"abc", false},   {"", false},        {"a *", false},  // the token ends at the blank
      {"]", false},
  };
  for (const TokenPatternCase& c : cases) {
    vek::ArgumentScan scan{c.text};
    EXPECT_EQ(vek::token_has_pattern(scan), c.result) << "token <" << c.text << ">";
    EXPECT_EQ(scan.scan_cursor, 0u);
  }
}

// The growth of the vector, 128 slots at a time, counted in heap calls: the
// vector (1), argument 0 (2), one copy per plain token (3...), and a
// reallocation whenever the count reaches the capacity. A build that
// succeeds with heap call N failing makes at most N - 1 calls; one that
// stops makes at least N.
std::string plain_tokens(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "a ";
  return text;
}

void expect_heap_calls(int tokens, int calls) {
  load("fail-heap " + std::to_string(calls + 1));
  EXPECT_EQ(operands(plain_tokens(tokens)).size(), static_cast<std::size_t>(tokens));
  EXPECT_EXIT(
      {
        load("fail-heap " + std::to_string(calls));
        vek::build_argv_from_block({"vek", plain_tokens(tokens)});
      },
      testing::ExitedWithCode(3), "Memory shortage")
      << tokens << " tokens";
}

TEST(BuildArgv, GrowsBy128SlotsAtATime) {
  expect_heap_calls(126, 128);  // the count reaches 127: no growth yet
  expect_heap_calls(127, 130);  // 128: grown to 256 slots
  expect_heap_calls(254, 257);  // 255: no growth since
  expect_heap_calls(255, 259);  // 256: grown to 384 slots
}

TEST(BuildArgv, MemoryShortageStopsWithStatus3) {
  const char* fixtures[] = {
      "fail-heap 1",                          // the vector
      "fail-heap 2",                          // argument 0
      "fail-heap 3",                          // the first token
      "d /d\nf /d/a1\nf /d/a2\nfail-heap 4",  // a path list
      "d /d\nf /d/a1\nf /d/a2\nfail-heap 6",  // a path of an expansion
  };
  for (const char* fixture : fixtures) {
    EXPECT_EXIT(
        {
          load(fixture);
          vek::build_argv_from_block({"vek", "x d/a*"});
        },
        testing::ExitedWithCode(3),
        testing::Eq(as_written("Memory shortage\n") + "\nAbnormal program termination\n"))
        << fixture;
  }
}

}  // namespace
