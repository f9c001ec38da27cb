// The real vek binary where things go wrong: output that cannot be
// written or is no longer read, names of every byte, names with escape
// sequences on a terminal, a tree deeper than the descriptor limit leaves
// handles for, links that loop or lead nowhere, a directory far beyond the
// table, sizes at the edges of 32 bits, and a hostile command line and
// environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;
using vek::testing::utc_seconds;
using vek::testing::written_lines;

const std::string kUsageLine = "Usage : vek [-aAbcCdfFghijlmnopqrRstux] [filename]...\n";

class Reliability : public ::testing::Test {
 protected:
  RunResult vek(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd == ".") options.cwd = tmp.path();
    return vek::testing::run_program(VEK_BINARY, args, options);
  }
  TempDir tmp;
};

TEST_F(Reliability, OutputThatCannotBeWrittenIsReported) {
  tmp.file("a", "abc");
  tmp.file("b");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  const std::string lost = "vek: cannot write standard output\n";
  const Case cases[] = {
      {{"-l"}, lost, 1},
      {{"-R", "a", "."}, lost, 1},
      {{"-h"}, lost, 1},  // the help text was lost: no longer a success
      // Nothing to write, so nothing is lost; the operand was not there.
      {{"missing"}, "missing : not found\n", 1},
      {{"-Z"}, kUsageLine, 1},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.stdout_path = "/dev/full";
    RunResult r = vek(c.args, options);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

// Runs vek -lR on `dir` with standard output on a pipe whose reader takes
// the first line and goes away; the program must then end within seconds
// and say nothing. Returns the exit status (128 + the signal), or -1 when
// it did not end in time.
int run_into_closed_pipe(const std::string& dir, bool ignore_sigpipe, std::string* first_line,
                         std::string* err) {
  int out[2], errs[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(errs, O_CLOEXEC) != 0) return -2;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(errs[1], 2);
    ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    char* argv[] = {const_cast<char*>(VEK_BINARY), const_cast<char*>("-lR"),
                    const_cast<char*>(dir.c_str()), nullptr};
    char tz[] = "TZ=UTC0";
    char* envp[] = {tz, nullptr};
    ::execve(VEK_BINARY, argv, envp);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(errs[1]);
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') first_line->push_back(c);
  ::close(out[0]);
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 200 && !ended; ++waited) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) ::usleep(50 * 1000);
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(errs[0], buffer, sizeof buffer)) > 0)
    err->append(buffer, static_cast<std::size_t>(n));
  ::close(errs[0]);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Reliability, AReaderThatGoesAwayEndsTheListingPromptlyAndQuietly) {
  // Far more output than a pipe holds.
  for (int d = 0; d < 20; ++d) {
    char dir_name[16];
    std::snprintf(dir_name, sizeof dir_name, "d%d", d);
    std::string dir = dir_name;
    tmp.mkdir(dir);
    for (int f = 0; f < 500; ++f) tmp.file(dir + "/file" + std::to_string(f));
  }
  for (bool ignored : {false, true}) {
    std::string first, err;
    int status = run_into_closed_pipe(tmp.path(), ignored, &first, &err);
    EXPECT_EQ(first, "") << ignored;  // the header's empty line
    EXPECT_EQ(err, "") << ignored;
    // The default action of the signal, or an exit of its own when the
    // signal is ignored.
    EXPECT_EQ(status, ignored ? 1 : 128 + SIGPIPE) << ignored;
  }
}

// Every byte but NUL and "/", each in a name of its own, with and without
// the renderings.
TEST_F(Reliability, NamesOfEveryByte) {
  tmp.mkdir("w");
  std::vector<std::string> found;
  for (int b = 1; b <= 255; ++b) {
    if (b == '/') continue;
    std::string name = {static_cast<char>(b), 'z'};
    tmp.file("w/" + name);
    found.push_back(name);
  }
  ASSERT_EQ(found.size(), 254u);
  auto graphic = [](unsigned char c) { return c >= 0x21 && c <= 0x7E; };
  // The listing as the rules make it: rendered, lower-cased, sorted by
  // unsigned bytes, one a line.
  // With -a, and "." and ".." with them.
  auto listing = [&](char mode) {
    std::vector<std::string> shown = {".", ".."};
    for (const std::string& name : found) {
      std::string text;
      for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (mode == 0 || graphic(c)) {
          text.push_back(ch);
        } else if (mode == 'b') {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\%03o", c);
          text += escape;
        } else {
          text.push_back('?');
        }
      }
      for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      shown.push_back(text);
    }
    std::sort(shown.begin(), shown.end());  // char_traits<char> compares as unsigned
    std::string text;
    for (const std::string& s : shown) text += s + "\n";
    return text;
  };
  const struct {
    const char* flags;
    char mode;
  } cases[] = {{"-a", 0}, {"-aq", 'q'}, {"-ab", 'b'}, {"-abq", 'b'}};
  for (const auto& c : cases) {
    RunOptions options;
    options.cwd = tmp.at("w");
    RunResult r = vek({c.flags}, options);
    EXPECT_EQ(r.out, listing(c.mode)) << c.flags;
    EXPECT_EQ(r.err, "") << c.flags;
    EXPECT_EQ(r.status, 0) << c.flags;
  }
  // A few by hand: the space, a line feed, 0x7F and 0xE9 under -b.
  RunOptions options;
  options.cwd = tmp.at("w");
  RunResult r = vek({"-b", " z", "\nz", "\x7Fz", "\xE9z", "Qz"}, options);
  EXPECT_EQ(r.out, written_lines({"\\012z", "\\040z", "\\177z", "\\351z", "qz"}));
}

// Through a pseudo-terminal (script(1) runs vek on one), a name that holds
// an escape sequence reaches it with its control bytes as "?", also with
// no option string (where -q stays off) and in the headers of a -R walk;
// through a pipe every byte goes out as it is.
TEST_F(Reliability, NamesReachATerminalWithoutControlBytes) {
  const std::string script = "/usr/bin/script";
  if (::access(script.c_str(), X_OK) != 0) GTEST_SKIP() << "no script(1) to run vek on a terminal";
  tmp.mkdir("t");
  for (const char* name : {"x\033]0;owned\007y", "plain", "tab\tx", "del\x7f", "caf\xe9"})
    tmp.file(std::string("t/") + name);
  tmp.mkdir("r");
  tmp.mkdir("r/s\033[2J");
  tmp.file("r/s\033[2J/f");
  auto on_terminal = [&](const std::string& args) {
    RunOptions options;
    options.cwd = tmp.path();
    RunResult r = vek::testing::run_program(
        script, {"-qec", std::string("'") + VEK_BINARY + "' " + args, "/dev/null"}, options);
    // The terminal adds a CR before each line feed: compare without CRs.
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    return r;
  };
  RunResult r = on_terminal("t");
  EXPECT_EQ(r.out, "caf\xe9\ndel?\nplain\ntab?x\nx?]0;owned?y\n");
  EXPECT_EQ(r.status, 0);
  r = on_terminal("-R r");
  EXPECT_EQ(r.out, "\nr:\ns?[2j\n\nr/s?[2j:\nf\n");
  EXPECT_EQ(r.status, 0);

  RunOptions options;
  options.cwd = tmp.path();
  r = vek({"t"}, options);
  EXPECT_EQ(r.out, written_lines({"caf\xe9", "del\x7f", "plain", "tab\tx", "x\033]0;owned\007y"}));
  r = vek({"-R", "r"}, options);
  EXPECT_EQ(r.out, written_lines({"", "r:", "s\033[2j", "", "r/s\033[2j:", "f"}));
}

// Runs vek through a pseudo-terminal (script(1)): `command` is a shell
// command line in which "vek" stands for the binary. Both standard streams
// are the terminal unless the command redirects them; what the terminal
// showed comes back without the CR that it adds before each line feed.
RunResult on_terminal(const TempDir& tmp, const std::string& command,
                      std::vector<std::string> environment) {
  RunOptions options;
  options.cwd = tmp.path();
  options.environment = std::move(environment);
  options.environment.push_back("TZ=UTC0");
  std::string line = command;
  for (std::size_t at = line.find("vek"); at != std::string::npos; at = line.find("vek", at))
    line.replace(at, 3, std::string("'") + VEK_BINARY + "'"), at += std::strlen(VEK_BINARY) + 2;
  RunResult r = vek::testing::run_program("/usr/bin/script", {"-qec", line, "/dev/null"}, options);
  r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
  return r;
}

// The names of a long listing: of each long line (one that begins with the
// attribute letters), the text after its last two blanks.
std::vector<std::string> long_line_names(const std::string& out) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (line.rfind("------", 0) != 0) continue;
    std::size_t gap = line.rfind("  ");
    names.push_back(gap == std::string::npos ? line : line.substr(gap + 2));
  }
  return names;
}

// UTF-8 names on a terminal whose locale is UTF-8 (LANG=C.UTF-8): under -l,
// which the terminal rule turns into -l -q, and under -b, École and
// café.txt come out whole, while a C1 control (U+009B) is written as "?"
// in every case; columns are measured in terminal columns. Under LC_ALL=C,
// which wins over LANG, every byte above 0x7E is non-graphic, as before,
// and without an option string every byte 0x80-0x9F is masked.
// A pipe and a file get every byte as it is, whatever the locale.
TEST_F(Reliability, Utf8NamesOnATerminal) {
  if (::access("/usr/bin/script", X_OK) != 0)
    GTEST_SKIP() << "no script(1) to run vek on a terminal";
  tmp.mkdir("t");
  for (const char* name : {"\xC3\x89"
                           "cole",
                           "caf\xC3\xA9.txt", "x\xC2\x9By"})
    tmp.file(std::string("t/") + name);
  const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};
  const std::vector<std::string> c_wins = {"LC_ALL=C", "LANG=C.UTF-8"};

  RunResult r = on_terminal(tmp, "vek -l t", utf8);
  EXPECT_EQ(long_line_names(r.out), (std::vector<std::string>{"caf\xC3\xA9.txt", "x??y",
                                                              "\xC3\x89"
                                                              "cole"}));
  EXPECT_EQ(r.status, 0);
  r = on_terminal(tmp, "vek -b t", utf8);
  EXPECT_EQ(r.out,
            "\nt:\ncaf\xC3\xA9.txt\nx\\302\\233y\n\xC3\x89"
            "cole\n");
  r = on_terminal(tmp, "vek t", utf8);  // no option string: only the control masked
  EXPECT_EQ(r.out,
            "caf\xC3\xA9.txt\nx??y\n\xC3\x89"
            "cole\n");
  r = on_terminal(tmp, "COLUMNS=24 vek -C t", utf8);
  EXPECT_EQ(r.out,
            "\nt:\ncaf\xC3\xA9.txt  \xC3\x89"
            "cole     \nx??y      \n");

  r = on_terminal(tmp, "vek -l t", c_wins);
  EXPECT_EQ(long_line_names(r.out), (std::vector<std::string>{"??cole", "caf??.txt", "x??y"}));
  r = on_terminal(tmp, "vek -b t", c_wins);
  EXPECT_EQ(r.out, "\nt:\n\\303\\211cole\ncaf\\303\\251.txt\nx\\302\\233y\n");
  // Every byte 0x80-0x9F is masked, 0x89 of É too.
  r = on_terminal(tmp, "vek t", c_wins);
  EXPECT_EQ(r.out, "caf\xC3\xA9.txt\nx\xC2?y\n\xC3?cole\n");

  // A pipe and a file: every byte as it is, in either locale.
  const std::string raw =
      "caf\xC3\xA9.txt\nx\xC2\x9By\n\xC3\x89"
      "cole\n";
  for (const auto& environment : {utf8, c_wins}) {
    r = on_terminal(tmp, "vek t | cat", environment);
    EXPECT_EQ(r.out, raw);
    r = on_terminal(tmp, "vek t > listed; cat listed", environment);
    EXPECT_EQ(r.out, raw);
    RunOptions options;
    options.cwd = tmp.path();
    options.environment = environment;
    r = vek({"t"}, options);
    EXPECT_EQ(r.out, raw);
  }
}

// Standard error on a terminal: the names in its messages are masked by the
// rule of standard output on one, also when standard output is a pipe;
// standard error to a pipe gets them as they are.
TEST_F(Reliability, MessagesReachATerminalWithoutControlBytes) {
  if (::access("/usr/bin/script", X_OK) != 0)
    GTEST_SKIP() << "no script(1) to run vek on a terminal";
  tmp.file("plain");
  const std::string missing = "x\033]0;owned\007\xC2\x9B\xC3\xA9";
  const std::vector<std::string> utf8 = {"LANG=C.UTF-8"};
  RunResult r = on_terminal(tmp, "vek plain '" + missing + "' | cat", utf8);
  EXPECT_EQ(r.out, "x?]0;owned???\xC3\xA9 : not found\nplain\n");
  r = on_terminal(tmp, "vek plain '" + missing + "' | cat", {"LC_ALL=C"});
  EXPECT_EQ(r.out, "x?]0;owned?\xC2?\xC3\xA9 : not found\nplain\n");
  r = on_terminal(tmp, "vek plain '" + missing + "' 2>&1 | cat", utf8);
  EXPECT_EQ(r.out, missing + " : not found\nplain\n");
}

// Directories that cannot be read, listed by an unprivileged user (root
// reads everything): each keeps its header and "total" line, is reported
// as "NAME : cannot read" under the name that its header shows, and the
// walk goes on; the status is 1. A directory that may be read but not
// searched still lists its names.
TEST_F(Reliability, DirectoriesThatCannotBeReadAreReported) {
  tmp.chmod(".", 0755);
  tmp.mkdir("top");
  tmp.mkdir("top/a");
  tmp.file("top/a/a1");
  tmp.mkdir("top/locked");
  tmp.file("top/locked/secret");
  tmp.mkdir("top/locked/below");
  tmp.mkdir("top/xonly");
  tmp.file("top/xonly/known", "abc");
  tmp.mkdir("top/noexec");
  tmp.file("top/noexec/n1");
  tmp.mkdir("top/noexec/nd");
  tmp.stamp("top/a/a1", utc_seconds(2001, 2, 3, 4, 5));
  tmp.stamp("top/xonly/known", utc_seconds(2001, 2, 3, 4, 5));
  tmp.chmod("top/locked", 0);
  tmp.chmod("top/xonly", 0111);
  tmp.chmod("top/noexec", 0444);
  // A copy of the program that the unprivileged user may run.
  {
    std::ifstream in(VEK_BINARY, std::ios::binary);
    std::ofstream out(tmp.at("vek"), std::ios::binary);
    out << in.rdbuf();
  }
  tmp.chmod("vek", 0755);
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv here";
  auto unprivileged = [&](std::vector<std::string> args) {
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        tmp.at("vek")};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = tmp.path();
    return root ? vek::testing::run_program("/usr/bin/setpriv", command, options)
                : vek::testing::run_program(tmp.at("vek"), args, options);
  };

  RunResult r = unprivileged({"-R", "top"});
  std::vector<std::string> out = {"", "top:", "a", "locked", "noexec", "xonly"};
  std::string err;
  for (const std::string& d : tmp.read_order("top")) {
    if (d == "a") {
      out.insert(out.end(), {"", "top/a:", "a1"});
    } else if (d == "locked" || d == "xonly") {
      out.insert(out.end(), {"", "top/" + d + ":"});
      err += "top/" + d + " : cannot read (Permission denied)\n";
    } else if (d == "noexec") {
      // Names only, and the directory bit from the directory read; the
      // subdirectory cannot be reached.
      out.insert(out.end(), {"", "top/noexec:", "n1", "nd", "", "top/noexec/nd:"});
      err += "top/noexec/nd : cannot read (Permission denied)\n";
    }
  }
  EXPECT_EQ(r.out, written_lines(out));
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, 1);

  // Alone, without a header; with -l, with its "total" line.
  r = unprivileged({"top/locked"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "top/locked : cannot read (Permission denied)\n");
  EXPECT_EQ(r.status, 1);
  r = unprivileged({"-l", "TOP/XONLY", "top/a", "top/xonly/known"});
  EXPECT_EQ(r.out, written_lines({"------         3   3-Feb-2001  04:05  top/xonly/known", "",
                                  "TOP/XONLY:", "total 0", "", "top/a:", "total 0",
                                  "------         0   3-Feb-2001  04:05  a1"}));
  EXPECT_EQ(r.err, "TOP/XONLY : cannot read (Permission denied)\n");
  EXPECT_EQ(r.status, 1);

  // Below a directory that cannot be searched, an operand cannot be looked
  // up: it may be there, so it is not reported as missing. The listing of
  // the others goes on.
  r = unprivileged({"-l", "top/locked/secret", "top/locked/below", "top/xonly/known"});
  EXPECT_EQ(r.out, written_lines({"------         3   3-Feb-2001  04:05  top/xonly/known"}));
  EXPECT_EQ(r.err,
            "top/locked/secret : cannot read (Permission denied)\n"
            "top/locked/below : cannot read (Permission denied)\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Reliability, AWalkDeeperThanTheDescriptorLimit) {
  constexpr int kLevels = 3000;
  ASSERT_NO_FATAL_FAILURE(tmp.chain(
      "deep", kLevels, [](int i) { return i % 2 ? "B" : "a"; }, "End"));

  std::string expected;
  std::string path = "deep";
  for (int i = 0; i <= kLevels; ++i) {
    std::string below = i == kLevels ? "end" : i % 2 ? "b" : "a";
    expected += "\n" + path + ":\n" + below + "\n";
    path += "/" + below;
  }
  ASSERT_GT(path.size(), 4096u);
  RunOptions options;
  options.cwd = tmp.path();
  options.open_files = 256;
  RunResult r = vek({"-R", "deep"}, options);
  if (r.status == 123) GTEST_SKIP() << "cannot lower the limit of open files here";
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Far deeper than the helpers of these tests remove one level at a time.
  std::string remove = "rm -rf '" + tmp.at("deep") + "'";
  EXPECT_EQ(std::system(remove.c_str()), 0);
}

// Under a tiny limit of open descriptors (as after "ulimit -n 12"), the
// walk of a tree several levels deep with a few directories on each level
// still lists every directory: the layer gives up the handles that it
// keeps only to save work, and parks searches, before an open fails.
TEST_F(Reliability, NothingIsLostUnderATinyDescriptorLimit) {
  constexpr int kDepth = 6;
  const char* const kBranches[] = {"a", "b", "c"};
  // Each directory holds a file f and, above the last level, a, b and c.
  std::function<void(const std::string&, int)> make = [&](const std::string& dir, int depth) {
    tmp.mkdir(dir);
    tmp.file(dir + "/f");
    if (depth == kDepth) return;
    for (const char* b : kBranches) make(dir + "/" + b, depth + 1);
  };
  make("tree", 0);
  // The listing as the rules make it: each directory's header (below the
  // top, the path lower-cased) and sorted entries, then its subdirectories
  // in the order that the kernel reads them, depth first.
  auto lowered = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  std::function<void(const std::string&, const std::string&, int, std::string*)> expect =
      [&](const std::string& relative, const std::string& shown, int depth, std::string* out) {
        *out += "\n" + shown + ":\n";
        *out += depth == kDepth ? "f\n" : "a\nb\nc\nf\n";
        if (depth == kDepth) return;
        for (const std::string& name : tmp.read_order(relative))
          if (name != "." && name != ".." && name != "f")
            expect(relative + "/" + name, lowered(shown + "/" + name), depth + 1, out);
      };
  for (const std::string& top : {tmp.at("tree"), std::string("tree")}) {
    SCOPED_TRACE(top);
    std::string expected;
    expect("tree", top, 0, &expected);
    RunResult full = vek({"-R", top});
    EXPECT_TRUE(full.out == expected) << full.out.size() << " bytes against " << expected.size();
    for (long limit : {12L, 8L}) {
      RunOptions options;
      options.open_files = limit;
      RunResult r = vek({"-R", top}, options);
      if (r.status == 123) GTEST_SKIP() << "cannot lower the limit of open files here";
      EXPECT_TRUE(r.out == full.out)
          << limit << ": " << r.out.size() << " bytes against " << full.out.size();
      EXPECT_EQ(r.err, "") << limit;
      EXPECT_EQ(r.status, 0) << limit;
    }
  }
}

TEST_F(Reliability, LinksThatLoopOrLeadNowhere) {
  tmp.mkdir("a");
  tmp.mkdir("a/sub");
  tmp.file("a/sub/f", "abc");
  tmp.symlink("..", "a/loop");
  tmp.symlink("../a", "a/up");
  tmp.symlink("self", "a/self");
  tmp.symlink("nowhere", "a/dangling");
  tmp.symlink("../..", "a/sub/back");
  tmp.stamp("a/dangling", utc_seconds(1992, 2, 12, 12, 12));
  tmp.stamp("a/self", utc_seconds(1993, 3, 13, 13, 13));
  tmp.stamp("a/sub/back", utc_seconds(1997, 7, 17, 17, 17));
  tmp.stamp("a/sub/f", utc_seconds(1996, 6, 16, 16, 16));
  tmp.stamp("a/sub", utc_seconds(1994, 4, 14, 14, 14));
  tmp.stamp("a", utc_seconds(1995, 5, 15, 15, 15));
  tmp.stamp(".", utc_seconds(1991, 1, 11, 11, 11));
  // A link shows what it leads to; one that leads nowhere (or only to
  // itself) shows itself, sized by its text. The walk enters none.
  RunResult r = vek({"-lR", "a"});
  EXPECT_EQ(r.out, written_lines({
                       "",
                       "a:",
                       "total 2",
                       "------         7  12-Feb-1992  12:12  dangling",
                       "-d----         0  11-Jan-1991  11:11  loop",
                       "------         4  13-Mar-1993  13:13  self",
                       "-d----         0  14-Apr-1994  14:14  sub",
                       "-d----         0  15-May-1995  15:15  up",
                       "",
                       "a/sub:",
                       "total 1",
                       "-d----         0  11-Jan-1991  11:11  back",
                       "------         3  16-Jun-1996  16:16  f",
                   }));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = vek({"-R", "a/dangling", "a/self", "a/loop/a/sub"});
  EXPECT_EQ(r.out, written_lines({"a/dangling", "a/self", "", "a/loop/a/sub:", "back", "f"}));
  EXPECT_EQ(r.status, 0);
}

// What a listed file may cost in memory at most: its record and name on the
// heap, its slot in the table (which doubles as it grows), the work space
// of the order, and the platform's share.
constexpr long kBytesPerEntry = 200;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST_F(Reliability, ADirectoryFarBeyondTheTable) {
  tmp.mkdir("small");
  tmp.file("small/one");
  tmp.file("small/two");
  tmp.mkdir("big");
  tmp.numbered_files("big", 200000, "f%06d");
  ASSERT_FALSE(HasFatalFailure());
  RunResult r = vek({"small", "big"});
  // Every file, in name order, whatever order the directory gives them in.
  std::string expected = written_lines({"", "small:", "one", "two", "", "big:"});
  for (int i = 0; i < 200000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "f%06d\n", i);
    expected += line;
  }
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes against " << expected.size();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Memory grows with the directory by about a record, a name and a slot
  // a file (under ThreadSanitizer, whose shadow memory grows with it
  // several times over, that is not measured).
  RunResult small = vek({"-l", "small"});
  r = vek({"-l", "big"});
  EXPECT_EQ(r.status, 0);
  if (!kThreadSanitizer) {
    EXPECT_LT(r.peak_kib - small.peak_kib, 200000 * kBytesPerEntry / 1024)
        << r.peak_kib << " KiB against " << small.peak_kib;
  }
}

TEST_F(Reliability, SizesAtTheEdgesOfThirtyTwoBits) {
  const struct {
    const char* name;
    long long size;
  } files[] = {{"s1", (1LL << 32) - 1}, {"s2", 1LL << 32}, {"s3", (1LL << 32) + 1}};
  for (const auto& f : files) {
    tmp.file(f.name);
    int fd = ::openat(tmp.fd(), f.name, O_WRONLY);
    ASSERT_EQ(::ftruncate(fd, f.size), 0);
    ::close(fd);
    tmp.stamp(f.name, utc_seconds(1999, 12, 31, 23, 59, 58));
  }
  // Each count rounds up whole 1024-byte blocks, with no wrap at 2^32:
  // 4194304, 4194304 and 4194305.
  RunResult r = vek({"-l"});
  EXPECT_EQ(r.out, written_lines({"total 12582913", "------4294967295  31-Dec-1999  23:59  s1",
                                  "------4294967296  31-Dec-1999  23:59  s2",
                                  "------4294967297  31-Dec-1999  23:59  s3"}));
  r = vek({"-s"});
  EXPECT_EQ(r.out, written_lines({"4194304 s1", "4194304 s2", "4194305 s3"}));

  tmp.file("huge");
  int fd = ::openat(tmp.fd(), "huge", O_WRONLY);
  bool sparse = ::ftruncate(fd, 5LL << 40) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no file of 5 TiB on this file system";
  tmp.stamp("huge", utc_seconds(2021, 1, 2, 3, 4, 0));
  r = vek({"-l", "huge"});
  EXPECT_EQ(r.out, written_lines({"------5497558138880   2-Jan-2021  03:04  huge"}));
  r = vek({"-s", "huge"});
  EXPECT_EQ(r.out, written_lines({"5368709120 huge"}));
}

TEST_F(Reliability, AHostileCommandLine) {
  tmp.file("a");
  tmp.mkdir("d");
  // A hundred thousand operands, none of them there: each is reported, in
  // order.
  std::vector<std::string> missing;
  std::string expected_err;
  for (int i = 0; i < 100000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%d", i);
    missing.emplace_back(name);
    expected_err += missing.back() + " : not found\n";
  }
  RunResult r = vek(missing);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err == expected_err) << r.err.size() << " bytes against " << expected_err.size();
  EXPECT_EQ(r.status, 1);
  // A hundred thousand that are, all under one name: a group that ties
  // throughout, listed in full.
  r = vek(std::vector<std::string>(100000, "a"));
  std::string all_a;
  for (int i = 0; i < 100000; ++i) all_a += "a\n";
  EXPECT_TRUE(r.out == all_a) << r.out.size() << " bytes against " << all_a.size();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // One operand of 100 000 bytes, plain, and one with a wildcard that
  // matches nothing and so stays as typed.
  std::string long_name(100000, 'x');
  std::string long_pattern;
  for (int i = 0; i < 50000; ++i) long_pattern += "d/";
  long_pattern += "*";
  r = vek({long_name, long_pattern});
  EXPECT_EQ(r.err, long_name + " : not found\n" + long_pattern + " : not found\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Reliability, AHostileEnvironment) {
  tmp.file("b");
  tmp.file("a");
  // As many option letters as the host lets one environment entry hold.
  RunOptions options;
  std::string flags = "VEKFLAGS=";
  flags.resize(128 * 1024 - 1, 'r');
  options.environment = {"TZ=UTC0", flags};
  RunResult r = vek({}, options);
  EXPECT_EQ(r.out, written_lines({"b", "a"}));
  EXPECT_EQ(r.status, 0);
  // COLUMNS empty, negative, huge, or junk: one column, or the number that
  // its leading digits make, never a fault.
  const struct {
    const char* columns;
    const char* out;
  } cases[] = {
      {"COLUMNS=", "a  {}\nb  {}\n"},
      {"COLUMNS=-7", "a  {}\nb  {}\n"},
      {"COLUMNS=4294967376", "a  b  {}\n"},  // 2^32 + 80: the low 16 bits are 80
      {"COLUMNS=\x01\xFF", "a  {}\nb  {}\n"},
      {"COLUMNS=7\xE9", "a  b  {}\n"},  // 7: width 6, two items of 3
  };
  for (const auto& c : cases) {
    options.environment = {"TZ=UTC0", c.columns};
    r = vek({"-x"}, options);
    std::string expected = c.out;
    for (std::size_t at; (at = expected.find("{}")) != std::string::npos;) expected.erase(at, 2);
    EXPECT_EQ(r.out, expected) << c.columns;
    EXPECT_EQ(r.status, 0) << c.columns;
  }
}

}  // namespace
}  // namespace vek
