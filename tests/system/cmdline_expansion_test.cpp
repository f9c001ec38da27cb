// The real vek binary, run in a temporary directory with its arguments
// passed as a POSIX shell passes them: quoted wildcards reach vek and are
// expanded by vek itself, without regard to case; an argument with a blank
// in it arrives whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  std::string out, err;
  int status = -1;
};

using vek::test_support::read_whole_file;

class CmdlineSystem : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = vek::test_support::temporary_template("vek-cmdline");
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    output_ = dir_.string() + ".output";
    fs::create_directory(output_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(output_, ignored);
  }

  void make_file(const std::string& name) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << "x";
    ASSERT_TRUE(fs::is_regular_file(dir_ / name)) << name;
  }
  void make_directory(const std::string& name) { fs::create_directories(dir_ / name); }

  // Runs vek in the temporary directory with exactly these arguments, and
  // an environment without COLUMNS or VEKFLAGS.
  RunResult run(const std::vector<std::string>& args) {
    RunResult result;
    fs::path out = output_ / "out", err = output_ / "err";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
      std::vector<std::string> copies = args;
      std::vector<char*> argv{const_cast<char*>("vek")};
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      unsetenv("COLUMNS");
      unsetenv("VEKFLAGS");
      execv(VEK_BINARY, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_whole_file(out);
    result.err = read_whole_file(err);
    return result;
  }

  fs::path dir_;
  fs::path output_;
};

TEST_F(CmdlineSystem, QuotedStarMatchesWithoutRegardToCase) {
  make_file("main.c");
  make_file("MAIN.C");
  make_file("notes.txt");
  // Both files match "*.C" and both come back lowered, as main.c.
  RunResult r = run({"*.C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "main.c\nmain.c\n");
  EXPECT_EQ(r.err, "");
  r = run({"N*", "[m]*.c"});
  EXPECT_EQ(r.out, "main.c\nmain.c\nnotes.txt\n");
}

TEST_F(CmdlineSystem, ArgumentWithABlankArrivesWhole) {
  make_directory("my dir");
  make_file("my dir/inside");
  make_file("my");
  RunResult r = run({"my dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "inside\n");
  EXPECT_EQ(r.err, "");
  // Blanks, quotes and wildcards together: one argument each, not split
  // and not expanded (a file "x" exists, "x *" does not).
  make_file("x");
  r = run({"x *", "it's \"x\""});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "x * : not found\nit's \"x\" : not found\n");
}

TEST_F(CmdlineSystem, WildcardDirectoriesAndSeparators) {
  make_file("src/a/x1.c");
  make_file("src/b/x2.c");
  make_file("src/x3.c");
  RunResult r = run({"src\\*/x*.c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "src\\a\\x1.c\nsrc\\b\\x2.c\n");
  EXPECT_EQ(r.err, "");
  r = run({"*.none"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "*.none : not found\n");
}

}  // namespace
