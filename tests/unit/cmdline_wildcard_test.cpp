// The wildcard matcher: every documented case with its exact result, the
// set syntax, the -1 cut-off, agreement with the plain recursive reading
// of the rules, and the cost of many stars.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "cmdline/expansion.h"

namespace {

using vek::has_pattern;
using vek::match_pattern;

struct MatchCase {
  const char* pattern;
  const char* name;
  int result;
};

TEST(MatchPattern, DocumentedCases) {
  const MatchCase cases[] = {
      {"*", "abc", 1},        {"*.c", "main.c", 1},  {"*.C", "main.c", 1},  {"MAIN.?", "main.c", 1},
      {"*.*", "a.b", 1},      {"*.*", "readme", -1},  // a name without a dot never matches "*.*"
      {"ab", "abc", 0},       {"abc", "ab", -1},     {"a?", "a", -1},       {"a*", "a", 1},
      {"*.c", "main.cc", -1}, {"*abc", "xxab", -1},  // found at the split after "xx"
      {"*a*b", "xaxb", 1},    {"", "", 1},           {"", "a", 0},          {"[abc]", "B", 1},
      {"[!abc]", "a", 0},     {"[!abc]", "d", 1},    {"[a-c]", "B", 1},     {"[c-a]", "b", 0},
      {"[c-a]", "c", 1},      {"[-a]", "_", 1},      {"[-a]", "b", 0},      {"[a-]b]", "b", 1},
      {"[a-]b]", "]", 0},     {"[a-]", "a", 1},  // the set ends with the pattern
      {"[]", "a", 0},         {"[]a]", "a", 0},      {"[!]", "a", 1},       {"[!]", "ab", 0},
      {"[", "[", 0},          {"[[]", "[", 1},       {"[abc", "a", 1},      {"[abc", "ab", 0},
      {"[a!]", "!", 1},       {"[a-z]", "\xE9", 0},  {"[!a-z]", "\xE9", 1},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.result)
        << "pattern <" << c.pattern << "> name <" << c.name << ">";
}

TEST(MatchPattern, SetsAndCase) {
  const MatchCase cases[] = {
      // Ranges fold letters on both sides and chain from the last bound.
      {"[a-c]", "a", 1},
      {"[a-c]", "C", 1},
      {"[a-c]", "d", 0},
      {"[A-C]", "b", 1},
      {"[a-c-e]", "d", 1},
      {"[a-c-e]", "E", 1},
      {"[a-c-e]", "f", 0},
      // A leading "-" ranges from code 0: 7-bit characters up to "a".
      {"[-a]", "0", 1},
      {"[-a]", "A", 1},
      {"[-a]", "\x01", 1},
      {"[-a]", "\x80", 0},
      {"[!-a]", "\xFF", 1},
      // Codes from 0x80 order below 0x00 in a range.
      {"[\x80-a]", "0", 1},
      {"[\xE9-\xEA]", "\xE9", 1},
      {"[a-\xE9]", "b", 0},
      // "]" or "-" right after "-" is the upper bound.
      {"[+--]", ",", 1},
      {"[a-]]", "]", 0},
      // "!" only negates in first place; the negated set of one member.
      {"[!!]", "!", 0},
      {"[!!]", "a", 1},
      // Letters compare without case, everything else exactly.
      {"ABC", "abc", 1},
      {"abc", "ABC", 1},
      {"\xC9", "\xE9", 0},
      {"a\\b", "a\\b", 1},
      {"\"x\"", "\"x\"", 1},
      // A set consumes exactly one character; what follows must match.
      {"[ab]c", "bc", 1},
      {"[ab]c", "bd", 0},
      {"[ab]c", "b", -1},
      {"x[", "x", -1},
      {"x[]", "xa", 0},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.result)
        << "pattern <" << c.pattern << "> name <" << c.name << ">";
}

TEST(MatchPattern, StarsAndTheCutOff) {
  const MatchCase cases[] = {
      {"*", "", 1},         {"**", "", 1},        {"*a", "", -1},
      {"a**b", "ab", 1},    {"***.c", "x.c", 1},  {"*?", "", -1},
      {"*?", "x", 1},       {"a*", "b", 0},  // no star reached: a plain mismatch
      {"*x", "ab", -1},                      // every split fails, the last one at the end
      {"*a*b", "xaxc", -1},                  // the inner star runs to the end of the name
      {"*.c", "a.cb.c", 1},                  // a later split after a failed one
      {"*[ab]", "xxb", 1},  {"*[!x]", "xxx", -1},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.result)
        << "pattern <" << c.pattern << "> name <" << c.name << ">";
}

// The rules read literally: each "*" calls the matcher again for every
// split in turn until an attempt gives something other than 0.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int code(char c) { return static_cast<signed char>(fold(c)); }

int reference_match(const char* p, const char* n) {
  for (;;) {
    if (*p == '\0') return *n == '\0' ? 1 : 0;
    if (*n == '\0' && *p != '*') return -1;
    if (*p == '*') {
      ++p;
      if (*p == '\0') return 1;
      for (;; ++n) {
        int r = reference_match(p, n);
        if (r != 0) return r;
        if (*n == '\0') {
          ADD_FAILURE() << "a star's attempt at the end of the name gave 0";
          return 0;
        }
      }
    }
    if (*p == '[') {
      ++p;
      bool negated = *p == '!';
      if (negated) ++p;
      bool accepted = false;
      int low = 0;
      while (*p != '\0' && *p != ']') {
        if (*p == '-') {
          int high = p[1] != '\0' ? code(p[1]) : 0;
          p += p[1] != '\0' ? 2 : 1;
          if (low <= code(*n) && code(*n) <= high) accepted = true;
          low = high;
        } else {
          if (fold(*p) == fold(*n)) accepted = true;
          low = code(*p);
          ++p;
        }
      }
      if (*p == ']') ++p;
      if (accepted == negated) return 0;
      ++n;
      continue;
    }
    if (*p != '?' && fold(*p) != fold(*n)) return 0;
    ++p;
    ++n;
  }
}

TEST(MatchPattern, AgreesWithTheRecursiveReading) {
  std::mt19937 random(20240601);
  const std::string pattern_bytes = "**??[[]]!-abAB.\xE9";
  const std::string name_bytes = "abAB.-]![\xE9";
  for (int i = 0; i < 200000; ++i) {
    std::string pattern, name;
    for (int k = static_cast<int>(random() % 9); k > 0; --k)
      pattern.push_back(pattern_bytes[random() % pattern_bytes.size()]);
    for (int k = static_cast<int>(random() % 7); k > 0; --k)
      name.push_back(name_bytes[random() % name_bytes.size()]);
    ASSERT_EQ(match_pattern(pattern, name), reference_match(pattern.c_str(), name.c_str()))
        << "pattern <" << pattern << "> name <" << name << ">";
  }
}

TEST(MatchPattern, ManyStarsOnALongNameFinishFast) {
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  const std::string long_run(20000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(match_pattern(stars + "*b", long_run), -1);
  EXPECT_EQ(match_pattern(stars + "*b", long_run + "b"), 1);
  EXPECT_EQ(match_pattern(stars + "c*b", long_run + "cxb"), 1);
  EXPECT_EQ(match_pattern(stars + "?[!a]", long_run), -1);
  // Backtracking over every split of every star would take longer than the
  // universe's age here; one pending star at a time takes milliseconds.
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(HasPattern, AnyWildcardAnywhere) {
  EXPECT_TRUE(has_pattern("a*b"));
  EXPECT_TRUE(has_pattern("x["));
  EXPECT_TRUE(has_pattern("?"));
  EXPECT_TRUE(has_pattern("\"*\""));  // quotes hide nothing here
  EXPECT_TRUE(has_pattern("\\*"));    // nor do backslashes
  EXPECT_FALSE(has_pattern("src/x]"));
  EXPECT_FALSE(has_pattern("abc"));
  EXPECT_FALSE(has_pattern(""));
}

}  // namespace
