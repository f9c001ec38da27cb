// The host's arguments go into the command-line block through the
// platform's encoder and come back out of the tokenizer: every argument
// must come back whole and byte for byte, and none that holds whitespace or
// a quote may be taken for a pattern.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cmdline/expansion.h"
#include "memfs/memfs.h"
#include "platform/common/argument_text.h"

namespace {

using Args = std::vector<std::string>;

bool needs_quoting(const std::string& argument) {
  return argument.find_first_of(" \t\r\n'\"") != std::string::npos;
}

// Encodes, tokenizes, and compares. Runs on an empty file system, so a
// plain argument with a wildcard in it matches nothing and stays as typed.
void expect_round_trip(const Args& original) {
  std::vector<char*> argv;
  std::string program = "vek";
  argv.push_back(program.data());
  Args copies = original;
  for (std::string& a : copies) argv.push_back(a.data());
  std::string text = vek::host::encode_argument_text(static_cast<int>(argv.size()), argv.data());

  vek::build_argv_from_block({"vek", text});
  Args back(vek::argument_vector + 1, vek::argument_vector + vek::argument_count);
  vek::release_argv();
  ASSERT_EQ(back, original) << "encoded as <" << text << ">";

  for (const std::string& argument : original) {
    if (!needs_quoting(argument)) continue;
    std::string alone;
    vek::host::append_encoded_argument(&alone, argument);
    vek::ArgumentScan scan{alone};
    ASSERT_FALSE(vek::token_has_pattern(scan))
        << "<" << argument << "> encoded as <" << alone << ">";
  }
}

TEST(ArgumentRoundTrip, AwkwardArguments) {
  std::string error;
  ASSERT_TRUE(vek::memfs::load_fixture("", &error)) << error;
  const Args cases[] = {
      {""},
      {"", "", ""},
      {" "},
      {"\t\r\n"},
      {"'"},
      {"\""},
      {"'\"'\"", "\"'"},
      {"\\"},
      {"a\\", "b"},
      {"\\", "'"},
      {"\\'"},
      {"\\\\\""},
      {"a\\ b"},
      {"\\\\ "},
      {"* ?", "[ ]"},
      {"'*'"},
      {"it's", "say \"hi\""},
      {"my dir", "*.C", "x[y"},
      {"\xE9 \xFF", "\x80'"},
  };
  for (const Args& c : cases) expect_round_trip(c);
}

TEST(ArgumentRoundTrip, RandomVectors) {
  std::string error;
  ASSERT_TRUE(vek::memfs::load_fixture("", &error)) << error;
  // Mostly the characters that the encoder and tokenizer treat specially,
  // then any byte but NUL (a host argument cannot hold one).
  const std::string special = " \t\r\n'\"\\\\\\**?[]!-:/.aZ";
  std::mt19937 random(0x5eed);
  auto byte = [&]() -> char {
    switch (random() % 4) {
      case 0: return static_cast<char>(0x80 + random() % 0x80);
      case 1: return static_cast<char>(1 + random() % 255);
      default: return special[random() % special.size()];
    }
  };
  for (int round = 0; round < 20000; ++round) {
    Args vector(random() % 7);
    for (std::string& argument : vector) {
      std::size_t length = random() % 4 == 0 ? 0 : random() % 12;
      for (std::size_t i = 0; i < length; ++i) argument.push_back(byte());
      if (random() % 8 == 0) argument.push_back('\\');  // a trailing backslash
    }
    expect_round_trip(vector);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
