// The real vek binary on real directories: how operands and the paths of
// the -R walk resolve (case, final separators, drives, the root), trees
// deeper than any path buffer, and the exact bytes of the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;
using vek::testing::written_lines;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

class Binary : public ::testing::Test {
 protected:
  RunResult vek(const std::vector<std::string>& args, std::string cwd = "") {
    RunOptions options;
    options.cwd = cwd.empty() ? tmp.path() : cwd;
    return vek::testing::run_program(VEK_BINARY, args, options);
  }
  TempDir tmp;
};

TEST_F(Binary, AnOperandResolvesWithoutRegardToCase) {
  tmp.mkdir("src");
  tmp.file("src/Main.C");
  tmp.file("src/b.txt");
  tmp.mkdir("src/Sub");
  const std::string listing = written_lines({"b.txt", "main.c", "sub"});
  for (const char* operand : {"src", "SRC", "Src", "src/", "SRC\\", "c:src", "C:SRC/", "./src"}) {
    SCOPED_TRACE(operand);
    RunResult r = vek({operand});
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  RunResult r = vek({"SRC/MAIN.C", "src\\sub"});
  EXPECT_EQ(r.out, written_lines({"src/main.c", "", "src\\sub:"}));
  RunResult absolute = vek({"C:" + tmp.path() + "/SRC"});
  EXPECT_EQ(absolute.out, listing);
}

TEST_F(Binary, WhatIsNotThereIsReportedOnStandardError) {
  tmp.file("file");
  tmp.mkdir("dir");
  RunResult r = vek({"file/", "d:file", "missing", "dir/nothing", "file"});
  EXPECT_EQ(r.out, written_lines({"file"}));
  EXPECT_EQ(r.err, written_lines({"file/ : not found", "d:file : not found", "missing : not found",
                                  "dir/nothing : not found"}));
  EXPECT_EQ(r.status, 1);
  // A directory on another drive lists nothing, without a message.
  r = vek({"-l", "d:\\"});
  EXPECT_EQ(r.out, written_lines({"", "d:\\:", "total 0"}));
  EXPECT_EQ(r.err, "");
}

TEST_F(Binary, TheRecursiveWalkVisitsMixedCaseDirectoriesOnce) {
  tmp.mkdir("Alpha");
  tmp.mkdir("Alpha/BETA");
  tmp.file("Alpha/BETA/Gamma.TXT");
  tmp.file("Alpha/x.C");
  tmp.mkdir("Zed");
  tmp.mkdir(".Hidden");
  tmp.file(".Hidden/never");
  RunResult r = vek({"-R"});
  std::vector<std::string> lines = {"", ".:", "alpha", "zed"};
  for (const std::string& top : tmp.read_order()) {
    if (top == "Alpha") {
      for (const char* l : {"", "./alpha:", "beta", "x.c", "", "./alpha/beta:", "gamma.txt"})
        lines.push_back(l);
    } else if (top == "Zed") {
      lines.push_back("");
      lines.push_back("./zed:");
    }
  }
  EXPECT_EQ(r.out, written_lines(lines));
  EXPECT_EQ(r.err, "");
}

// Three directories whose names differ only in case, one of them all in
// lower case: the walk lists each once, with its own entries, although
// every one of their paths reads "./dup".
TEST_F(Binary, TheWalkKeepsDirectoriesThatDifferOnlyInCaseApart) {
  for (const char* d : {"Dup", "DUP", "dup"}) {
    tmp.mkdir(d);
    tmp.file(std::string(d) + "/in-" + d);
    tmp.mkdir(std::string(d) + "/Deeper");
    tmp.file(std::string(d) + "/Deeper/under-" + d);
  }
  RunResult r = vek({"-R"});
  std::vector<std::string> lines = {"", ".:", "dup", "dup", "dup"};
  for (const std::string& d : tmp.read_order()) {
    if (d[0] == '.') continue;
    for (std::string l :
         {std::string(""), std::string("./dup:"), std::string("deeper"), lower("in-" + d),
          std::string(""), std::string("./dup/deeper:"), lower("under-" + d)})
      lines.push_back(l);
  }
  EXPECT_EQ(r.out, written_lines(lines));
}

TEST_F(Binary, TheRootIsListedWithoutDotAndDotDot) {
  std::vector<std::string> names;
  for (const std::string& n : vek::testing::read_order_of("/"))
    if (n != "." && n != "..") names.push_back(lower(n));
  std::sort(names.begin(), names.end());
  names.insert(names.begin(), {"", "/:"});
  for (const char* root : {"/", "\\", "c:\\", "C:/"}) {
    SCOPED_TRACE(root);
    RunResult r = vek({"-a", root});
    std::vector<std::string> expected = names;
    expected[1] = std::string(root) + ":";
    EXPECT_EQ(r.out, written_lines(expected));
  }
  // As the current directory, too.
  RunResult r = vek({"-a"}, "/");
  names.erase(names.begin(), names.begin() + 2);
  EXPECT_EQ(r.out, written_lines(names));
}

TEST_F(Binary, TheCurrentDirectoryAndItsParent) {
  tmp.mkdir("here");
  tmp.file("here/f");
  tmp.file("top-file");
  RunResult r = vek({".", ".."}, tmp.at("here"));
  EXPECT_EQ(r.out, written_lines({"", ".:", "f", "", "..:", "here", "top-file"}));
  r = vek({"-d", ".", ".."}, tmp.at("here"));
  EXPECT_EQ(r.out, "");  // -d: "." and ".." are found, and left out as dot names
  r = vek({"-ad", ".", ".."}, tmp.at("here"));
  EXPECT_EQ(r.out, written_lines({".", ".."}));
}

// From a directory just below the root, ".." lists the root, as does the
// directory's path followed by "/..": ".." is an entry of that directory.
// The root has no ".." of its own.
TEST_F(Binary, DotDotOfADirectoryBelowTheRootListsTheRoot) {
  const std::string top = tmp.path().substr(0, tmp.path().find('/', 1));  // such as "/tmp"
  ASSERT_GT(top.size(), 1u);
  std::vector<std::string> root;
  for (const std::string& n : vek::testing::read_order_of("/"))
    if (n != "." && n != "..") root.push_back(lower(n));
  std::sort(root.begin(), root.end());
  // With -a (a flag argument, so each directory gets its header).
  auto listing_of = [&](const std::vector<std::string>& headers) {
    std::vector<std::string> lines;
    for (const std::string& header : headers) {
      lines.push_back("");
      lines.push_back(header + ":");
      lines.insert(lines.end(), root.begin(), root.end());
    }
    return written_lines(lines);
  };
  RunResult r = vek({"-a", ".."}, top);
  EXPECT_EQ(r.out, listing_of({".."}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vek({"-a", top + "/.."});
  EXPECT_EQ(r.out, listing_of({top + "/.."}));
  EXPECT_EQ(r.err, "");
  r = vek({"-a", "..", top + "/..", "/..", top + "/../."}, top);
  EXPECT_EQ(r.out, listing_of({"..", top + "/.."}));
  EXPECT_EQ(r.err, written_lines({"/.. : not found", top + "/../. : not found"}));
  EXPECT_EQ(r.status, 1);
  // With -d, ".." is one entry, a dot name.
  r = vek({"-ad", "..", top + "/.."}, top);
  EXPECT_EQ(r.out, written_lines({"..", top + "/.."}));
}

// Names that differ only in case, as in the Linux kernel's own tree: each
// match of a pattern leads to its own file, and is shown lower-cased.
TEST_F(Binary, PatternsFindEachOfTwoNamesThatDifferOnlyInCase) {
  tmp.file("xt_DSCP.c", std::string(3000, 'u'));
  tmp.file("xt_dscp.c", std::string(6000, 'l'));
  tmp.file(".readme.txt");
  tmp.file("README.TXT", "x");
  tmp.file("readme.txt", "xy");
  tmp.set_attribute("readme.txt", "0x2");  // hidden
  RunResult r = vek({"-s", "xt_*.c"});
  // The second of two equal display names goes ahead of the first.
  EXPECT_EQ(r.out, written_lines({"    6 xt_dscp.c", "    3 xt_dscp.c"}));
  r = vek({"-s", "readme*"});
  EXPECT_EQ(r.out, written_lines({"    1 readme.txt"}));
  EXPECT_EQ(r.err, "");
}

// A pattern's match is listed as the very entry that expansion found, also
// where its name holds "\" (which separates in a typed path, so that "q\r"
// typed is the file r in q) or "*" and "?" (which a typed operand may not
// hold): each with its own size, and a directory with its own contents,
// walked as well. Typed by hand, the same names keep their meaning.
TEST_F(Binary, AMatchIsTheEntryFoundWhateverItsNameHolds) {
  tmp.mkdir("q");
  tmp.file("q/r", "12345");
  tmp.file("q\\r", std::string(99, 'x'));
  tmp.file("a*b", std::string(11, 'x'));
  tmp.file("a?c", std::string(7, 'x'));
  tmp.mkdir("d*\\e");
  tmp.file("d*\\e/in", "1");
  tmp.mkdir("d*\\e/deeper");
  tmp.file("d*\\e/deeper/last", "22");
  tmp.mkdir("d");
  tmp.mkdir("d/e");
  tmp.file("d/e/wrong");
  auto sizes = [](const std::string& out) {
    // The size and the name of each long line: the field after the
    // attribute letters, and what follows the time.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      at = end + 1;
      if (line.size() > 20 && line[0] == '-')
        lines.push_back(line.substr(6, 10) + " " + line.substr(line.rfind("  ") + 2));
      else lines.push_back(line);
    }
    return lines;
  };
  RunResult r = vek({"-l", "q?r", "a[*]b", "a??"});
  EXPECT_EQ(sizes(r.out), (std::vector<std::string>{"        11 a*b", "        11 a*b",
                                                    "         7 a?c", "        99 q\\r"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vek({"-R", "d???"});
  EXPECT_EQ(r.out, written_lines({"", "d*\\e:", "deeper", "in", "", "d*\\e/deeper:", "last"}));
  EXPECT_EQ(r.err, "");
  // As typed: "\" separates, and an operand that still holds "*" (here a
  // pattern that matches nothing) is not found.
  tmp.file("plain");
  r = vek({"-l", "q\\r", "a*z", "plain"});
  EXPECT_EQ(sizes(r.out), (std::vector<std::string>{"         0 plain", "         5 q\\r"}));
  EXPECT_EQ(r.err, written_lines({"a*z : not found"}));
}

// Names with colons: only a letter and a colon as the first two bytes make
// a drive designator.
TEST_F(Binary, ColonsInNames) {
  tmp.file("ab:cd");
  tmp.file("backup-12:30.tar");
  tmp.file("X:Notes");
  tmp.mkdir("a:b");
  tmp.file("a:b/in");
  RunResult r = vek({"ab:cd", "backup-12:30.tar"});
  EXPECT_EQ(r.out, written_lines({"ab:cd", "backup-12:30.tar"}));
  EXPECT_EQ(r.err, "");
  // "x:notes" would read back as drive X: expansion writes "./x:notes".
  r = vek({"*:*"});
  EXPECT_EQ(r.out, written_lines({"./x:notes", "ab:cd", "backup-12:30.tar", "", "./a:b:", "in"}));
  EXPECT_EQ(r.err, "");
  r = vek({"x:notes"});
  EXPECT_EQ(r.err, written_lines({"x:notes : not found"}));
  r = vek({"-R", "."});
  EXPECT_EQ(r.out, written_lines({"", ".:", "a:b", "ab:cd", "backup-12:30.tar", "x:notes", "",
                                  "./a:b:", "in"}));
  EXPECT_EQ(r.status, 0);
}

// Twenty levels of names of some 250 bytes: nearly 5000 bytes of path, past
// PATH_MAX.
TEST_F(Binary, TreesDeeperThanPathMax) {
  tmp.mkdir("top");
  std::string relative = "top";
  std::vector<std::string> parts;
  for (int i = 0; i < 20; ++i) {
    std::string name = "Level" + std::to_string(i) + "-" + std::string(240, 'x');
    parts.push_back(name);
    relative += "/" + name;
    tmp.mkdir(relative);
  }
  tmp.file(relative + "/Bottom.TXT", "bottom");
  tmp.stamp(relative + "/Bottom.TXT", vek::testing::utc_seconds(2020, 2, 29, 23, 59, 59));
  ASSERT_GT(relative.size(), 4096u);

  RunResult r = vek({"-R", "top"});
  std::vector<std::string> lines;
  std::string path = "top";
  for (int i = 0; i <= 20; ++i) {
    lines.push_back("");
    lines.push_back(path + ":");
    lines.push_back(i < 20 ? lower(parts[static_cast<std::size_t>(i)]) : "bottom.txt");
    if (i < 20) path += "/" + lower(parts[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(r.out, written_lines(lines));
  EXPECT_EQ(r.err, "");

  // One operand longer than PATH_MAX, upper-cased.
  std::string operand = relative + "/BOTTOM.txt";
  for (char& c : operand) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r = vek({operand});
  EXPECT_EQ(r.out, written_lines({lower(operand)}));
  EXPECT_EQ(r.err, "");
  r = vek({"-l", relative});
  EXPECT_EQ(r.out, written_lines({"", relative + ":", "total 1",
                                  "------         6  29-Feb-2020  23:59  bottom.txt"}));
}

// Six hundred levels: one open search per level of the walk, and every
// path resolved from the level above it.
TEST_F(Binary, TheWalkReachesTheBottomOfAVeryDeepTree) {
  constexpr int kLevels = 600;
  ASSERT_NO_FATAL_FAILURE(tmp.chain(
      "deep", kLevels, [](int) { return "Levels"; }, "End"));

  RunResult r = vek({"-R", "deep"});
  std::string expected;
  std::string path = "deep";
  for (int i = 0; i <= kLevels; ++i) {
    expected += "\n" + path + ":\n" + (i < kLevels ? "levels" : "end") + "\n";
    if (i < kLevels) path += "/levels";
  }
  ASSERT_GT(path.size(), 4096u);
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Binary, ANameOfTwoHundredFiftyFiveBytes) {
  std::string name = "N" + std::string(250, 'A') + ".TXT";
  ASSERT_EQ(name.size(), 255u);
  tmp.file(name);
  tmp.file("b");
  RunResult r = vek({});
  EXPECT_EQ(r.out, written_lines({"b", lower(name)}));
  r = vek({lower(name)});
  EXPECT_EQ(r.out, written_lines({lower(name)}));
}

TEST_F(Binary, ASymbolicLinkLoopDoesNotTrapTheWalk) {
  tmp.mkdir("a");
  tmp.mkdir("a/sub");
  tmp.file("a/sub/f");
  tmp.symlink("..", "a/loop");
  tmp.symlink("../a", "a/up");
  tmp.symlink("self", "a/self");
  RunResult r = vek({"-RF", "a"});
  EXPECT_EQ(r.out, written_lines({"", "a:", "loop/", "self", "sub/", "up/", "", "a/sub:", "f"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A link to a directory named as an operand lists as that directory.
  r = vek({"a/up"});
  EXPECT_EQ(r.out, written_lines({"loop", "self", "sub", "up"}));
}

}  // namespace
}  // namespace vek
