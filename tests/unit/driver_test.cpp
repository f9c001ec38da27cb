// The listing driver and the option letters: COLUMNS, name prefixes, the
// directory test, the letter table, the terminal rule, headers, the help
// text and the usage line, the -R walk through a deep tree, and a full
// table after a printed file group.
//
// Standard output is buffered by the platform layer and flushed only when
// the process ends, so whatever prints, or ends the process, runs in a
// child process that ends through DosExit.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memfs/memfs.h"
#include "support/test_support.h"
#include "table/table.h"

namespace vek {
namespace {

using test_support::as_written;
using test_support::ChildRun;
using test_support::flags_set;
using test_support::load;
using test_support::run_in_child;

void reset_listing() {
  options = {};
  listing.entry_count = 0;
  listing.column_width = 0;
  listing.total_blocks = 0;
  listing.line_width = 0;
  listing.show_headers = 0;
  listing.name_prefix.clear();
}

// One run of the listing's main: the fixture loaded afresh, the options
// and the listing state reset.
int call_main(std::string_view fixture, std::vector<std::string> args) {
  load(fixture);
  reset_listing();
  args.insert(args.begin(), "vek");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return vek::main(static_cast<int>(args.size()), argv.data());
}

// Runs the listing's main on these arguments in a child.
ChildRun run_main(std::string_view fixture, const std::vector<std::string>& args) {
  return run_in_child([&] { return call_main(fixture, args); });
}

struct MainRun {
  std::string fixture;
  std::vector<std::string> args;
};

constexpr char kRecordEnd = '\x1E';

// Runs main once for each run, all in one child (a child per run would
// make the tests slow), and answers what `probe` says after each.
template <typename Probe>
std::vector<std::string> probe_after_main(const std::vector<MainRun>& runs, Probe probe) {
  ChildRun run = run_in_child([&] {
    for (const MainRun& r : runs) {
      call_main(r.fixture, r.args);
      err_format("%d%c", probe(), kRecordEnd);
    }
    return 0;
  });
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = run.err.find(kRecordEnd, start)) != std::string::npos;
       start = end + 1)
    records.push_back(run.err.substr(start, end - start));
  EXPECT_EQ(records.size(), runs.size());
  records.resize(runs.size());
  return records;
}

class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    load("");
    reset_listing();
  }
  void TearDown() override {
    reset_listing();
    load("");
  }
};

const std::string kUsageLine =
    as_written("Usage : vek [-aAbcCdfFghijlmnopqrRstux] [filename]...\n");

const std::string kHelpText = as_written(
    "vek.exe - list directories\n"
    "Copyright (c) 2026 the vek developers; free software without any warranty.\n"
    "Usage : vek [-aAbcCdfFghijlmnopqrRstux] [filename]...\n"
    " -a: show all files, even those normally hidden\n"
    " -A: show all files except . and ..\n"
    " -b: show non-graphic chars as \\ddd\n"
    " -c: use creation time\n"
    " -C: multi-column output, sorted vertically\n"
    " -d: treat directories as plain files\n"
    " -f,-g,-i: not supported\n"
    " -F: mark directories with '/' and executables with '*'\n"
    " -h: display this message\n"
    " -j: list as JSON Lines, one object per entry\n"
    " -l: long listing format\n"
    " -m: stream output, separated by commas\n"
    " -n,-o: not supported\n"
    " -p: mark directories with '/'\n"
    " -q: show non-graphic chars as ?\n"
    " -r: reverse order of sort\n"
    " -R: recurse through sub-directories\n"
    " -s: display size\n"
    " -t: sort by time stamp\n"
    " -u: use last access time\n"
    " -x: multi-column output, sorted horizontally\n");

TEST_F(DriverTest, ConvertsColumns) {
  struct Case {
    std::string_view text;
    int16_t value;
  };
  constexpr Case kCases[] = {
      {"80", 80},
      {"132", 132},
      {"1", 1},
      {"0", 0},
      {"", 0},
      {"wide", 0},
      {"  100x", 100},
      {"\t 100x", 100},
      {" \t\t42", 42},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"5 5", 5},
      {"1e3", 1},
      {"\n5", 0},
      {"007", 7},
      {"32767", 32767},
      {"32768", -32768},
      {"65535", -1},
      {"65536", 0},
      {"65537", 1},
      {"-65537", -1},
      {"-32768", -32768},
      {"-32769", 32767},
      {"100000", -31072},
      {"4294967376", 80},
      {"12345678901234567890", 2770},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_columns(c.text), c.value) << "\"" << c.text << "\"";
}

// main takes COLUMNS (or 80) minus 1, in 16 bits.
TEST_F(DriverTest, SetsTheLineWidth) {
  struct Case {
    const char* env;  // the fixture's environment line, or none
    int line_width;
  };
  constexpr Case kCases[] = {
      {"", 79},
      {"env COLUMNS=132", 131},
      {"env COLUMNS=", -1},
      {"env COLUMNS=abc", -1},
      {"env COLUMNS={sp}{sp}100x", 99},
      {"env COLUMNS={tab}100x", 99},
      {"env COLUMNS=1", 0},
      {"env COLUMNS=0", -1},
      {"env COLUMNS=-20", -21},
      {"env COLUMNS=65537", 0},
      {"env COLUMNS=32768", 32767},
      {"env COLUMNS=+81", 80},
      {"env columns=132", 79},                 // the name is case-sensitive
      {"env COLUMNS=50\nenv COLUMNS=60", 49},  // the first entry of the name
  };
  std::vector<MainRun> runs;
  for (const Case& c : kCases) runs.push_back({c.env, {}});
  std::vector<std::string> widths =
      probe_after_main(runs, [] { return static_cast<int>(listing.line_width); });
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(widths[i], std::to_string(kCases[i].line_width)) << kCases[i].env;
}

TEST_F(DriverTest, SetsTheNamePrefix) {
  struct Case {
    std::string_view operand;
    std::string_view prefix;
  };
  const std::string long_operand = std::string(200, 'D') + "/F";
  const std::string long_prefix = std::string(200, 'd') + "/";
  const Case kCases[] = {
      {"SUB\\FILE.TXT", "sub\\"},
      {"A:FILE", "a:"},
      {"A:\\X/Y.C", "a:\\x/"},
      {"FILE", ""},
      {"", ""},
      {"Src/Main.C", "src/"},
      {"DIR/", "dir/"},
      // A colon separates only as the second byte after a letter.
      {":", ""},
      {"a/b\\c:d", "a/b\\"},
      {"ab:cd", ""},
      {"backup-12:30.tar", ""},
      {"1:x", ""},
      {"./x:notes", "./"},
      {"c:x:y", "c:"},
      {"\xC9X/f", "\xC9x/"},
      {"/", "/"},
      {"\\", "\\"},
      {long_operand, long_prefix},
  };
  for (const Case& c : kCases) {
    listing.name_prefix = "stale";
    set_name_prefix(c.operand);
    EXPECT_EQ(listing.name_prefix, c.prefix) << c.operand;
  }
}

// Of an operand that expansion found, the directory part ends where its
// last name begins, whatever that name holds.
TEST_F(DriverTest, TheNamePrefixOfAFoundOperand) {
  using namespace std::string_literals;
  struct Case {
    std::string operand;
    std::string found;
    std::string prefix;
  };
  const Case kCases[] = {
      {"q\\r", "\0q\\r\0"s, ""},
      {"Sub/q\\r", "Sub/\0q\\R\0"s, "sub/"},
      {"SRC\\a\\b\\x*.c", "SRC\\\0A\\b\0/\0X*.C\0"s, "src\\a\\b\\"},
      {"./x:y", "\0x:Y\0"s, "./"},
      {"dir/", "dir/"s, "dir/"},  // no name found: as typed
  };
  for (const Case& c : kCases) {
    listing.name_prefix = "stale";
    set_name_prefix(c.operand, c.found);
    EXPECT_EQ(listing.name_prefix, c.prefix) << c.operand;
  }
}

TEST_F(DriverTest, FindsWildcards) {
  struct Case {
    std::string_view operand;
    bool result;
  };
  constexpr Case kCases[] = {
      {"*.c", true},  {"a?b", true}, {"dir/*", true}, {"*", true},    {"?", true},
      {"abc", false}, {"", false},   {"[ab]", false}, {"a]b", false}, {"\\*", true},
  };
  for (const Case& c : kCases) EXPECT_EQ(has_wildcard(c.operand), c.result) << c.operand;
}

constexpr std::string_view kOperandTree =
    "cwd /home/ann\n"
    "d /home/ann/src\n"
    "f /home/ann/src/main.c\n"
    "f /home/ann/a.txt\n"
    "f /home/ann/a?b\n"
    "d /home/ann/Hidden attr=h\n"
    "d /home/ann/link link\n"
    "d /home/ann/ab:\n"
    "f /ROOT.SYS\n";

TEST_F(DriverTest, TellsDirectoryOperands) {
  struct Case {
    const char* cwd;  // a fixture line for the current directory
    std::string_view operand;
    bool with_d;
    bool directory;
  };
  constexpr Case kCases[] = {
      {"", "src", false, true},
      {"", "SRC", false, true},
      {"", "src/", false, true},
      {"", "src\\", false, true},
      {"", "a.txt", false, false},
      {"", "a.txt/", false, false},
      {"", "missing", false, false},
      {"", "Hidden", false, true},
      {"", "link", false, true},
      {"", "a?b", false, false},
      {"", "s*", false, true},  // the search takes the pattern
      {"", ".", false, true},
      {"", "..", false, true},
      {"cwd /", ".", false, true},  // the root, without a search
      {"cwd /", "..", false, false},
      // ".." of a directory just below the root: an entry of that
      // directory, which leads to the root. The root has none.
      {"cwd /home", "..", false, true},
      {"", "/home/..", false, true},
      {"", "/home/../", false, true},
      {"", "/..", false, false},
      {"", "/home/../..", false, false},
      {"", "/home/../.", false, false},
      // Roots, without a search: any drive letter.
      {"", "\\", false, true},
      {"", "/", false, true},
      {"", "c:", false, true},
      {"", "x:", false, true},
      // No drive designator without a letter: "?:" is a pattern, "1:" a name.
      {"", "?:", false, false},
      {"", "1:", false, false},
      {"", "ab:", false, true},
      {"", "1:/", false, false},
      {"", "c:\\", false, true},
      {"", "c:/", false, true},
      {"", "Q:/", false, true},
      {"", "c:x", false, false},
      {"", "ab", false, false},
      {"", "abc", false, false},
      // -d: nothing is a directory.
      {"", "src", true, false},
      {"", "\\", true, false},
      {"", "c:", true, false},
      {"", "c:\\", true, false},
      {"cwd /", ".", true, false},
  };
  for (const Case& c : kCases) {
    load(std::string(kOperandTree) + c.cwd);
    options = {};
    options.opt_d = c.with_d ? 1 : 0;
    EXPECT_EQ(is_directory_operand(c.operand), c.directory)
        << c.operand << (c.with_d ? " with -d" : "") << " " << c.cwd;
    EXPECT_EQ(memfs::open_search_count(), 0) << c.operand;
  }
}

TEST_F(DriverTest, SetsTheFlagOfEachLetter) {
  struct Case {
    std::string_view flags;
    std::string_view set;  // the flags set afterwards, in the order of Options
  };
  constexpr Case kCases[] = {
      {"a", "a"},
      {"A", "A"},
      {"b", "b"},
      {"c", "c"},
      {"C", "C"},
      {"d", "d"},
      {"F", "F"},
      {"j", "j"},
      {"l", "l"},
      {"m", "m"},
      {"p", "p"},
      {"q", "q"},
      {"r", "r"},
      {"R", "R"},
      {"s", "s"},
      {"t", "t"},
      {"u", "u"},
      {"x", "x"},
      // g, n and o select the long format; f and i do nothing.
      {"g", "l"},
      {"n", "l"},
      {"o", "l"},
      {"f", ""},
      {"i", ""},
      {"", ""},
      {"lF", "Fl"},
      {"Fl", "Fl"},
      {"ll", "l"},
      {"fi", ""},
      {"gno", "l"},
      {"jl", "jl"},
      {"aAbcCdfFgijlmnopqrRstux", "aAbcCdFjlmpqrRstux"},
  };
  for (const Case& c : kCases) {
    options = {};
    parse_flags(c.flags);
    EXPECT_EQ(flags_set(), c.set) << "\"" << c.flags << "\"";
  }
}

// Flags only ever go from 0 to 1; parsing l then F sets what "lF" sets.
TEST_F(DriverTest, AddsFlagsAcrossStrings) {
  parse_flags("l");
  parse_flags("F");
  EXPECT_EQ(flags_set(), "Fl");
  parse_flags("");
  parse_flags("f");
  EXPECT_EQ(flags_set(), "Fl");
}

TEST_F(DriverTest, AppliesTheTerminalRuleAfterEachString) {
  struct Case {
    const char* fixture;
    std::string_view flags;
    std::string_view set;
  };
  constexpr Case kCases[] = {
      {"tty", "", "q"}, {"tty", "l", "lq"}, {"tty", "b", "bq"},
      {"", "", ""},     {"", "l", "l"},     {"", "q", "q"},
  };
  for (const Case& c : kCases) {
    load(c.fixture);
    options = {};
    parse_flags(c.flags);
    EXPECT_EQ(flags_set(), c.set) << c.fixture << " \"" << c.flags << "\"";
  }
}

// The terminal rule runs only for a flag string that is parsed.
TEST_F(DriverTest, RunsTheTerminalRuleOnlyForParsedStrings) {
  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    int opt_q;
  };
  const Case kCases[] = {
      {"tty\ncwd /w\nd /w", {}, 0},
      {"tty\ncwd /w\nd /w\nd /w/sub", {"sub"}, 0},
      {"tty\ncwd /w\nd /w\nenv VEKFLAGS=", {}, 1},
      {"tty\ncwd /w\nd /w", {"-"}, 1},
      {"tty\ncwd /w\nd /w", {"-l"}, 1},
      {"cwd /w\nd /w", {"-l"}, 0},
      {"cwd /w\nd /w\nenv VEKFLAGS=", {"-"}, 0},
  };
  std::vector<MainRun> runs;
  for (const Case& c : kCases) runs.push_back({c.fixture, c.args});
  std::vector<std::string> q = probe_after_main(runs, [] { return int{options.opt_q}; });
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(q[i], std::to_string(kCases[i].opt_q))
        << kCases[i].fixture << ", " << kCases[i].args.size() << " arguments";
}

// Bytes outside the letter table are rejected: the usage line alone on
// standard error, status 1, nothing on standard output. Every letter that
// the table leaves out, and bytes of every other class.
TEST_F(DriverTest, RejectsBytesOutsideTheTable) {
  const std::string_view rejected =
      "BDEGHIJKLMNOPQSTUVWXYZ"  // upper case but A, C, F and R
      "ekvwyz"                  // lower case not in the table
      "\x01\t\x1F -0129*?/\\.:[]~\x7F\x80\xA0\xE9\xFF";
  for (char c : rejected) {
    // Each rejection ends its process, so each needs a child of its own.
    ChildRun run = run_in_child([&] {
      parse_flags(std::string("l") + c + "a");
      return 0;
    });
    int byte = static_cast<unsigned char>(c);
    EXPECT_EQ(run.status, 1) << "byte " << byte;
    EXPECT_EQ(run.out, "") << "byte " << byte;
    EXPECT_EQ(run.err, kUsageLine) << "byte " << byte;
  }
}

TEST_F(DriverTest, AnswersHWithTheHelpText) {
  struct Case {
    std::string_view flags;
    int status;
  };
  constexpr Case kCases[] = {{"h", 0}, {"lah", 0}, {"hZ", 0}, {"h-", 0}, {"Zh", 1}, {"-h", 1}};
  for (const Case& c : kCases) {
    ChildRun run = run_in_child([&] {
      parse_flags(c.flags);
      return 99;  // not reached
    });
    EXPECT_EQ(run.status, c.status) << c.flags;
    EXPECT_EQ(run.out, c.status == 0 ? kHelpText : "") << c.flags;
    EXPECT_EQ(run.err, c.status == 0 ? "" : kUsageLine) << c.flags;
  }
}

// show_headers: the argument count above 2 (flag arguments included,
// VEKFLAGS not), or -R.
TEST_F(DriverTest, TurnsHeadersOn) {
  struct Case {
    const char* env;
    std::vector<std::string> args;
    int show_headers;
  };
  const Case kCases[] = {
      {"", {}, 0},
      {"", {"-l"}, 0},
      {"", {"-"}, 0},
      {"", {"-l", "-a"}, 1},
      {"", {"sub"}, 0},
      {"", {"-l", "sub"}, 1},
      {"", {"sub", "sub"}, 1},
      {"", {"-R"}, 1},
      {"", {"-lR"}, 1},
      {"env VEKFLAGS=R", {}, 1},
      {"env VEKFLAGS=l", {"sub"}, 0},
      {"env VEKFLAGS=", {}, 0},
  };
  std::vector<MainRun> runs;
  for (const Case& c : kCases) runs.push_back({std::string("cwd /w\nd /w/sub\n") + c.env, c.args});
  std::vector<std::string> headers =
      probe_after_main(runs, [] { return static_cast<int>(listing.show_headers); });
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(headers[i], std::to_string(kCases[i].show_headers))
        << kCases[i].env << ", " << kCases[i].args.size() << " arguments";
}

// The -R walk holds no level on the stack: 400 nested directories are
// listed in pre-order, and every search is closed at the end.
TEST_F(DriverTest, WalksADeepTree) {
  constexpr int kDepth = 400;
  std::string fixture = "cwd /w\n";
  std::string path = "/w/";
  for (int level = 0; level <= kDepth; ++level) {
    fixture += "f " + path + "f\n";
    path += "d/";
  }
  std::string expected = "\n.:\nd\nf\n";
  std::string header = ".";
  for (int level = 1; level <= kDepth; ++level) {
    header += "/d";
    expected += "\n" + header + ":\n" + (level < kDepth ? "d\nf\n" : "f\n");
  }
  ChildRun run = run_in_child([&] {
    load(fixture);
    reset_listing();
    char name[] = "vek";
    char flag[] = "-R";
    char* argv[] = {name, flag, nullptr};
    int status = vek::main(2, argv);
    err_format("%d", memfs::open_search_count());
    return status;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "0");
  EXPECT_EQ(run.out, as_written(expected));
}

// The platform hears of each -R walk, one for each directory operand, with
// the fields that its listings ask for and the walk's rule, before the
// walk's first search and after its last; a listing without -R, or with -d,
// announces none.
TEST_F(DriverTest, TellsThePlatformOfEachWalk) {
  const std::string fixture =
      "cwd /w\nf /w/a.txt\nd /w/sub\nd /w/sub/deeper\nd /w/other\nd /w/.dot\nd /w/link link\n";
  const struct {
    std::vector<std::string> args;
    int walks;
    bool into_dot_names;  // -a and -A admit them, and the walk follows
  } cases[] = {
      {{"-R", "sub", "a.txt", "other"}, 2, false},
      {{"-lR"}, 1, false},
      {{"-aR"}, 1, true},
      {{"-AR"}, 1, true},
      {{"-R", "a.txt"}, 0, false},
      {{"sub", "other"}, 0, false},
      {{"-dR", "sub"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ChildRun run = run_in_child([&] {
      call_main(fixture, c.args);
      const memfs::WalksSeen& walks = memfs::walks_seen();
      SearchRecord sub, dot, here, parent, link;
      sub.name = "sub";
      sub.attributes = kAttrDirectory;
      dot.name = ".dot";
      dot.attributes = kAttrDirectory;
      here.name = ".";
      here.attributes = kAttrDirectory;
      parent.name = "..";
      parent.attributes = kAttrDirectory;
      link.name = "link";
      link.attributes = kAttrDirectory | kAttrLink;
      bool rule =
          walks.walked_into == nullptr ||
          (walks.walked_into(sub) && walks.walked_into(dot) == c.into_dot_names &&
           !walks.walked_into(here) && !walks.walked_into(parent) && !walks.walked_into(link));
      err_format("%d %d %d %d %d", walks.begun, walks.ended,
                 walks.begun == 0 || walks.fields == search_fields_needed(),
                 walks.searches_open_at_begin_or_end, rule);
      return 0;
    });
    EXPECT_EQ(run.err, std::to_string(c.walks) + " " + std::to_string(c.walks) + " 1 0 1");
  }
}

// The walk's groups may be made ahead (the in-memory platform makes every
// listing's but the top's so, as it opens): -lR and -R hand the platform
// the listing's own work for that, -jR does not (its lines spell the
// group's path, which the listing knows).
TEST_F(DriverTest, HandsTheWalkItsWorkOnGroupsButUnderJ) {
  const std::string fixture =
      "cwd /w\nf /w/a.txt\nd /w/sub\nf /w/sub/b\nd /w/sub/deeper\nd /w/other\nf /w/other/c\n";
  const struct {
    std::vector<std::string> args;
    int prepared;
  } cases[] = {
      {{"-lR"}, 3},
      {{"-R"}, 3},
      {{"-CR", "sub"}, 1},
      {{"-jR"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ChildRun run = run_in_child([&] {
      call_main(fixture, c.args);
      err_format("%d", memfs::walks_seen().groups_prepared);
      return 0;
    });
    EXPECT_EQ(run.err, std::to_string(c.prepared));
  }
}

// Each search that finds something is closed again, whatever the operands.
TEST_F(DriverTest, ClosesEverySearch) {
  ChildRun run = run_in_child([&] {
    load(
        "cwd /w\nf /w/a.txt\nd /w/sub\nd /w/sub/deeper\nf /w/sub/deeper/x\n"
        "d /w/sub/.dot\nd /w/link link\nf /w/link/y\n");
    reset_listing();
    std::vector<std::string> args = {"vek", "-R", "a.txt", "missing", "sub",
                                     "a?b", ".",  "c:\\",  "x:"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    vek::main(static_cast<int>(args.size()), argv.data());
    err_format("open %d", memfs::open_search_count());
    return 0;
  });
  EXPECT_EQ(run.err, as_written("missing : not found\na?b : not found\n") + "open 0");
}

std::string numbered_files(std::string_view directory, int count) {
  std::string lines;
  for (int i = count - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    lines += "f " + std::string(directory) + name + "\n";
  }
  return lines;
}

std::string numbered_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d\n", i);
    lines += name;
  }
  return lines;
}

// A directory of more files than the table's first size is listed in full,
// after the file group; the heap failing while it is read ends the run
// after the file group, and the directory's header and entries never
// appear.
TEST_F(DriverTest, ListsADirectoryBeyondTheFirstTableOrEndsTheRunWhenTheHeapFails) {
  const int count = 3 * kTableSlots + 5;
  std::string fixture = "cwd /w\nf /w/a.txt\n" + numbered_files("/w/big/", count);
  ChildRun run = run_main(fixture, {"big", "a.txt", "later"});
  EXPECT_EQ(run.status, 1);  // "later" is not there
  EXPECT_EQ(run.out, as_written("a.txt\n\nbig:\n" + numbered_lines(count)));
  EXPECT_EQ(run.err, as_written("later : not found\n"));
  // Two heap calls an entry: the 1000th comes about 500 files into big.
  run = run_main("fail-heap 1000\n" + fixture, {"big", "a.txt", "later"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, as_written("a.txt\n"));
  EXPECT_EQ(run.err, as_written("later : not found\nvek: too many files\n"));
}

// Exactly 1024 admitted files are listed in full; ".", ".." and the
// hidden files left out do not count.
TEST_F(DriverTest, ListsAFullDirectory) {
  std::string fixture = "cwd /w\nf /w/a.txt\n" + numbered_files("/w/big/", kTableSlots) +
                        "f /w/big/.profile\nf /w/big/HIDDEN attr=h\nf /w/big/SYSTEM attr=s\n";
  std::string expected = "a.txt\n\nbig:\n";
  for (int i = 0; i < kTableSlots; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d\n", i);
    expected += name;
  }
  ChildRun run = run_main(fixture, {"a.txt", "big"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, as_written(expected));
}

// A file group of 1025 operands is listed in full; the heap failing while
// it is collected ends the run before anything is printed.
TEST_F(DriverTest, ListsALargeFileGroupOrEndsTheRunWhenTheHeapFails) {
  const int count = kTableSlots + 1;
  std::string fixture = "cwd /w\n" + numbered_files("/w/", count);
  std::vector<std::string> args;
  for (int i = count - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    args.emplace_back(name);
  }
  ChildRun run = run_main(fixture, args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, as_written(numbered_lines(count)));
  EXPECT_EQ(run.err, "");
  // Two heap calls an operand: the 1000th comes about 500 operands in.
  run = run_main("fail-heap 1000\n" + fixture, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, as_written("vek: too many files\n"));
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// A megabyte of option letters in VEKFLAGS (more than the host lets one
// environment entry hold, which only the in-memory environment can
// carry): every letter counts, however many there are.
TEST(DriverFlagsTest, AMegabyteOfFlagLetters) {
  const std::string many_r(1 << 20, 'r');
  const std::string fixture = "cwd /w\nf /w/a\nf /w/b\nenv VEKFLAGS=" + many_r;
  ChildRun run = run_main(fixture, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, as_written("b\na\n"));  // -r: reversed
  EXPECT_EQ(run.err, "");
  // One rejected letter at the very end still ends the run.
  run = run_main(fixture + "Z", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kUsageLine);
}

}  // namespace
}  // namespace vek
