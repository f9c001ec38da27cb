// Path expansion on the in-memory file system: which paths a pattern token
// yields, how they are joined and sorted, and what stays as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/expansion.h"
#include "memfs/memfs.h"
#include "support/test_support.h"

namespace {

using Args = std::vector<std::string>;
using vek::test_support::load;

Args operands(std::string_view text) {
  vek::build_argv_from_block({"vek", text});
  Args args(vek::argument_vector + 1, vek::argument_vector + vek::argument_count);
  vek::release_argv();
  return args;
}

Args take_list(vek::PathList list) {
  Args paths;
  for (vek::PathList p = list; p->shown != nullptr; ++p) paths.emplace_back(p->shown);
  vek::release_path_list(list);
  return paths;
}

struct ExpansionCase {
  const char* what;
  std::string fixture;
  std::string text;
  Args expected;
};

const std::string kProject =
    "cwd /home/ann\n"
    "f /home/ann/MAIN.C\n"
    "f /home/ann/util.c\n"
    "f /home/ann/notes.txt\n"
    "f /home/ann/.profile\n"
    "d /home/ann/src/b\n"
    "f /home/ann/src/b/x2.c\n"
    "f /home/ann/src/a/y.c\n"
    "f /home/ann/src/a/X1.C\n"
    "f /home/ann/src/xfile.c\n"
    "f /CONFIG.SYS\n";

TEST(PathExpansion, Cases) {
  const ExpansionCase cases[] = {
      {"matched names are lowered and sorted", kProject, "*.c", {"main.c", "util.c"}},
      {"a set and a range", kProject, "[m-n]*", {"main.c", "notes.txt"}},
      {"no match keeps the token", kProject, "*.xyz", {"*.xyz"}},
      {"quotes that match nothing stay", kProject, "\"x\"*.c", {"\"x\"*.c"}},
      {"the directory part keeps its case", kProject, "SRC/x*", {"SRC/xfile.c"}},
      {"a typed separator is not doubled", kProject, "./*.C", {"./main.c", "./util.c"}},
      {"the separator before the first wildcard component",
       kProject,
       "src\\*/x*.c",
       {"src\\a\\x1.c", "src\\b\\x2.c"}},
      {"files among the first-level matches are passed over",
       kProject,
       "src/*/*",
       {"src/a/x1.c", "src/a/y.c", "src/b/x2.c"}},
      {"wildcard directories found without regard to case", kProject, "S*/B/*", {"src/b/x2.c"}},
      {"a drive designator takes no separator", kProject, "c:*.c", {"c:main.c", "c:util.c"}},
      {"a drive and a directory as typed",
       kProject,
       "C:\\Home\\Ann\\*.C",
       {"C:\\Home\\Ann\\main.c", "C:\\Home\\Ann\\util.c"}},
      {"another drive finds nothing", kProject, "d:*.c", {"d:*.c"}},
      {"a backslash and a star: the root", kProject, "\\*", {"\\config.sys", "\\home"}},
      {"dot names never match", kProject, ".*", {".*"}},
      {"dot names never match a star", kProject, "*.txt *e", {"notes.txt", "*e"}},
      {"an empty name part matches nothing", kProject, "*/", {"*/"}},
      // A drive designator is a letter and a colon: after a wildcard the
      // colon is a byte of a name, and no name here holds one.
      {"a colon after a wildcard is part of a name",
       kProject,
       "[cd]:*.c *:x s*/b:c",
       {"[cd]:*.c", "*:x", "s*/b:c"}},
      {"each token is sorted in its own place",
       kProject,
       "-l u* 'q r' m* n*",
       {"-l", "util.c", "q r", "main.c", "notes.txt"}},
  };
  for (const ExpansionCase& c : cases) {
    load(c.fixture);
    EXPECT_EQ(operands(c.text), c.expected) << c.what << ": <" << c.text << ">";
    EXPECT_EQ(vek::memfs::open_search_count(), 0) << c.what;
  }
}

// Names on the host may hold colons; only the first two bytes of a path,
// a letter and a colon, are a drive designator. A found name that would
// read back as one is written below ".".
TEST(PathExpansion, ColonsInNames) {
  const std::string tree =
      "cwd /w\n"
      "f /w/ab:cd\n"
      "f /w/X:Notes\n"
      "d /w/a:b\n"
      "f /w/a:b/c:d\n"
      "f /w/a:b/in\n"
      "f /w/plain\n";
  const ExpansionCase cases[] = {
      {"a star before the colon", tree, "*:*", {"./a:b", "./x:notes", "ab:cd"}},
      {"a set before the colon", tree, "[a-x]:*", {"./a:b", "./x:notes"}},
      {"a colon after a letter and a wildcard", tree, "a?:*", {"ab:cd"}},
      {"a directory with a colon", tree, "*:b/*", {"./a:b/c:d", "./a:b/in"}},
      {"below a directory the name stays as it is", tree, "./a:b/?:*", {"./a:b/c:d"}},
      {"a drive designator, then a name with a colon", tree, "c:x:*", {"c:x:notes"}},
      {"a typed name with a colon, then a wildcard", tree, "a:b/*", {"a:b/*"}},
      {"a colon in the directory part", tree, "./a:*/in", {"./a:b/in"}},
  };
  for (const ExpansionCase& c : cases) {
    load(c.fixture);
    EXPECT_EQ(operands(c.text), c.expected) << c.what << ": <" << c.text << ">";
  }
}

TEST(PathExpansion, JoinsUseTheInnermostSeparator) {
  load("f /a1/b1/c1\nf /a1/b1/c2\nf /a1/b2\nf /a2/b1/c1\nd /a1/bx");
  EXPECT_EQ(operands("a*/b*\\c*"), (Args{"a1/b1/c1", "a1/b1/c2", "a2/b1/c1"}));
  EXPECT_EQ(operands("a*\\b*/c1"), (Args{"a1\\b1\\c1", "a2\\b1\\c1"}));
  EXPECT_EQ(operands("/a1\\b*/c1"), (Args{"/a1\\b1\\c1"}));
  EXPECT_EQ(operands("c:a*/b1/c2"), (Args{"c:a1/b1/c2"}));
}

TEST(PathExpansion, SortsBytesUnsigned) {
  // Directory order: b2 a2 b1 a1; "-" (0x2D) before "/" (0x2F); 0xE9
  // after every 7-bit byte.
  load("f /b2\nf /a2\nf /b1\nf /a1\nf /a-b/x\nf /a/x\nf /\xE9t\nf /zz");
  EXPECT_EQ(operands("b* a*"), (Args{"b1", "b2", "a", "a-b", "a1", "a2"}));
  EXPECT_EQ(operands("*/x"), (Args{"a-b/x", "a/x"}));
  EXPECT_EQ(operands("[z\xE9]*"), (Args{"zz", "\xE9t"}));
}

TEST(PathExpansion, HiddenAndSystemEntriesMatch) {
  load("f /plain\nf /secret attr=h\nf /kernel attr=s\nd /shadow attr=h\nf /shadow/x");
  EXPECT_EQ(operands("*"), (Args{"kernel", "plain", "secret", "shadow"}));
  EXPECT_EQ(operands("*/x"), (Args{"shadow/x"}));
}

TEST(PathExpansion, AQuotedSectionIsCutAtItsSpace) {
  load("f /x'a\nf /b");
  // The pattern piece keeps its quote; the rest is the next token, plain.
  EXPECT_EQ(operands("*'a b'"), (Args{"x'a", "b"}));
  EXPECT_EQ(operands("*'q z'"), (Args{"*'q", "z"}));
}

TEST(PathExpansion, ListsGrowWithoutABound) {
  std::string fixture;
  for (int i = 0; i < 300; ++i) fixture += "f /d/f" + std::to_string(1000 + i) + "\n";
  for (int i = 0; i < 200; ++i) fixture += "f /e/g" + std::to_string(1000 + i) + "\n";
  load(fixture);
  Args args = operands("d/* */g1*");
  ASSERT_EQ(args.size(), 500u);
  EXPECT_EQ(args[0], "d/f1000");
  EXPECT_EQ(args[299], "d/f1299");
  EXPECT_EQ(args[300], "e/g1000");
  EXPECT_EQ(args[499], "e/g1199");
}

TEST(PathExpansion, NoPathLengthIsCut) {
  std::string dir(300, 'd');
  std::string name(300, 'n');
  load("f /" + dir + "/" + name + ".c");
  EXPECT_EQ(operands(dir + "/*.c"), (Args{dir + "/" + name + ".c"}));
  EXPECT_EQ(operands("d*/n*"), (Args{dir + "/" + name + ".c"}));
}

TEST(PathExpansion, DeepPatternsCostNoStack) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "*/";
  deep += "x";
  load("f /a/x");
  EXPECT_EQ(operands(deep), (Args{deep}));
}

TEST(MatchInDirectory, DirectoryOrderDotsSkipped) {
  load("cwd /w\nf /w/B\nf /w/.hidden\nf /w/a\nd /w/C");
  EXPECT_EQ(take_list(vek::match_in_directory("*", "", '/')), (Args{"b", "a", "c"}));
  EXPECT_EQ(take_list(vek::match_in_directory("*", "/w", '/')), (Args{"/w/b", "/w/a", "/w/c"}));
  EXPECT_EQ(take_list(vek::match_in_directory("[ab]", "..\\W", '\\')),
            (Args{"..\\W\\b", "..\\W\\a"}));
  EXPECT_EQ(take_list(vek::match_in_directory("", "", '\\')), Args{});
  EXPECT_EQ(take_list(vek::match_in_directory("*", "missing", '\\')), Args{});
  EXPECT_EQ(vek::memfs::open_search_count(), 0);
}

// Names that differ only in case keep their own bytes, so that each leads
// back to its own entry; every other match is lowered. Only the entries of
// the same directory count as twins.
TEST(MatchInDirectory, CaseTwinsKeepTheirOwnBytes) {
  load("cwd /w\nf /w/ABC\nf /w/abc\nf /w/Abc\nf /w/Solo\nf /w/x:Y\nf /w/X:y\nd /w/D\nf /w/D/solo");
  EXPECT_EQ(take_list(vek::match_in_directory("*", "", '/')),
            (Args{"ABC", "abc", "Abc", "solo", "./x:Y", "./X:y", "d"}));
  EXPECT_EQ(take_list(vek::match_in_directory("a*", "/w", '/')),
            (Args{"/w/ABC", "/w/abc", "/w/Abc"}));
  EXPECT_EQ(take_list(vek::match_in_directory("[s-z]*", "/w", '/')),
            (Args{"/w/solo", "/w/x:Y", "/w/X:y"}));
  EXPECT_EQ(take_list(vek::match_in_directory("*", "d", '/')), (Args{"d/solo"}));
  EXPECT_EQ(operands("*/solo a[b]C"), (Args{"d/solo", "ABC", "Abc", "abc"}));
  EXPECT_EQ(vek::memfs::open_search_count(), 0);
}

TEST(ExpandPath, UnsortedAndSetsTheSeparator) {
  load("f /d2/x\nf /d1/x\nf /f");
  char separator = '/';
  EXPECT_EQ(take_list(vek::expand_path("*\\x", &separator)), (Args{"d2\\x", "d1\\x"}));
  EXPECT_EQ(separator, '\\');
  EXPECT_EQ(take_list(vek::expand_path("c:*/x", &separator)), (Args{"c:d2/x", "c:d1/x"}));
  EXPECT_EQ(separator, '/');
  EXPECT_EQ(take_list(vek::expand_path("*:x", &separator)), Args{});
  EXPECT_EQ(separator, '/');  // a ":" leaves it
  separator = '\\';
  EXPECT_EQ(take_list(vek::expand_path("c:*\\x", &separator)), (Args{"c:d2\\x", "c:d1\\x"}));
  EXPECT_EQ(take_list(vek::expand_path("d*:x", &separator)), Args{});
  EXPECT_EQ(separator, '\\');  // nor does a ":" after the first two bytes
}

TEST(IsDirectoryPath, DirectoriesOnly) {
  load("d /d\nf /f\nd /d/sub attr=h");
  EXPECT_TRUE(vek::is_directory_path("d"));
  EXPECT_TRUE(vek::is_directory_path("D\\SUB"));
  EXPECT_FALSE(vek::is_directory_path("f"));
  EXPECT_FALSE(vek::is_directory_path("missing"));
  EXPECT_EQ(vek::memfs::open_search_count(), 0);
}

// Beside each argument that expansion put in, its found path: the part as
// typed, then each name as found (its own bytes, not lowered), between
// NUL bytes; beside an argument taken as it stands, nothing. They move with
// their arguments when a token's results are sorted.
TEST(FoundPaths, EachMatchCarriesTheNamesAsFound) {
  using namespace std::string_literals;
  load("cwd /w\nf /w/Src/A\\b/X*.C\nf /w/Src/A\\b/x1.c\nf /w/Src/q.c\nf /w/x:Y\nf /w/zz");
  vek::build_argv_from_block({"vek", "-l SRC\\*/x* plain *:* z? 'q*'"});
  Args shown(vek::argument_vector + 1, vek::argument_vector + vek::argument_count);
  EXPECT_EQ(shown,
            (Args{"-l", "SRC\\a\\b\\x*.c", "SRC\\a\\b\\x1.c", "plain", "./x:y", "zz", "q*"}));
  ASSERT_NE(vek::argument_found_paths, nullptr);
  std::vector<std::string> found;
  for (int i = 1; i < vek::argument_count; ++i) found.emplace_back(vek::argument_found_paths[i]);
  EXPECT_EQ(found,
            (std::vector<std::string>{"", "SRC\\\0A\\b\0/\0X*.C\0"s, "SRC\\\0A\\b\0/\0x1.c\0"s, "",
                                      "\0x:Y\0"s, "\0zz\0"s, ""}));
  vek::release_argv();
  EXPECT_EQ(vek::argument_found_paths, nullptr);
  // Without a match, no found paths at all.
  vek::build_argv_from_block({"vek", "plain *.none"});
  EXPECT_EQ(vek::argument_found_paths, nullptr);
  vek::release_argv();
}

TEST(CompareNames, BytesUnsigned) {
  EXPECT_LT(vek::compare_names("a-b/x", "a/x"), 0);
  EXPECT_LT(vek::compare_names("zz", "\xE9"), 0);
  EXPECT_LT(vek::compare_names("a", "ab"), 0);
  EXPECT_GT(vek::compare_names("b", "a"), 0);
  EXPECT_EQ(vek::compare_names("same", "same"), 0);
}

}  // namespace
