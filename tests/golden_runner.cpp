// Runs every golden case under tests/golden through vek-memfs: the program
// linked against the in-memory file system that the case's fixture
// describes, once for each run of the case. Standard output, standard error
// and the exit status must equal the run's, byte for byte.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_run.h"
#include "memfs/fixture_text.h"
#include "support/test_support.h"

#ifndef _WIN32
extern char** environ;

namespace vek::golden {

RunResult run_memfs(const std::string& case_path, const std::string& run_name,
                    const std::vector<std::string>& args) {
  RunResult result;
  std::string out_name = vek::test_support::temporary_template("vek-golden-out");
  std::string err_name = vek::test_support::temporary_template("vek-golden-err");
  int out_fd = mkstemp(out_name.data());
  int err_fd = mkstemp(err_name.data());
  std::vector<char*> argv;
  std::string program = "vek";
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Only what the child needs: the fixture, and the sanitizers' settings.
  std::vector<std::string> env_strings = {"VEK_FIXTURE=" + case_path,
                                          "VEK_FIXTURE_RUN=" + run_name};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.rfind("ASAN_", 0) == 0 || entry.rfind("UBSAN_", 0) == 0 ||
        entry.rfind("LSAN_", 0) == 0)
      env_strings.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, VEK_MEMFS_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  if (rc == 0) {
    // A listing that runs away (a walk that repeats itself) fails its case
    // instead of hanging the suite.
    int status = 0;
    for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) == 0; waited_ms += 5) {
      if (waited_ms >= kCaseTimeoutMs) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(5000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = vek::test_support::read_whole_file(out_name);
  result.err = vek::test_support::read_whole_file(err_name);
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return result;
}

}  // namespace vek::golden
#endif

namespace {

namespace fs = std::filesystem;
using vek::fixture::Section;
using vek::golden::run_memfs;
using vek::golden::RunResult;

// Every line of an expected section is one line of output, followed by the
// host's line end (a line feed; CR LF on Windows), or by `line_end`, unless
// it ends in "{noeol}".
std::string expected_text(const Section* section,
                          std::string_view line_end = vek::test_support::kLineEnd) {
  std::string text;
  if (section == nullptr) return text;
  for (const std::string& line : section->lines) {
    bool no_line_end = false;
    text += vek::fixture::decode(line, &no_line_end);
    if (!no_line_end) text += line_end;
  }
  return text;
}

// The line end of standard output's lines: a case whose "line-end" section
// says "lf" expects a bare line feed on every host (the -j listing's).
std::string_view stdout_line_end(const std::vector<Section>& sections) {
  const Section* s = vek::fixture::find_section(sections, "line-end");
  if (s != nullptr && !s->lines.empty() && s->lines[0] == "lf") return "\n";
  return vek::test_support::kLineEnd;
}

// Shows CR and LF so that a difference in line ends can be seen.
std::string visible(const std::string& text) {
  std::string v;
  for (char c : text) {
    if (c == '\r') v += "{cr}";
    else if (c == '\n') v += "{lf}\n";
    else v.push_back(c);
  }
  return v;
}

// One run of one case: the file, and the run's name.
struct CaseRun {
  std::string path;
  std::string run;
};

void PrintTo(const CaseRun& case_run, std::ostream* out) {
  *out << case_run.path;
  if (!case_run.run.empty()) *out << " (run " << case_run.run << ")";
}

// Every run of every case, by file and by run. A file that cannot be read
// as a case still gives one entry, whose test then fails.
std::vector<CaseRun> case_runs() {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(VEK_GOLDEN_DIR))
    if (entry.is_regular_file() && entry.path().extension() == ".case")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::vector<CaseRun> runs;
  for (const std::string& file : files) {
    vek::fixture::Case c;
    std::string error;
    if (!vek::fixture::read_case(file, &c, &error)) {
      runs.push_back({file, ""});
      continue;
    }
    for (const vek::fixture::Run& run : c.runs) runs.push_back({file, run.name});
  }
  return runs;
}

class GoldenCase : public testing::TestWithParam<CaseRun> {};

TEST_P(GoldenCase, MatchesExactly) {
  const std::string& path = GetParam().path;
  vek::fixture::Case c;
  std::string error;
  ASSERT_TRUE(vek::fixture::read_case(path, &c, &error)) << path << ": " << error;
  const vek::fixture::Run* found = nullptr;
  for (const vek::fixture::Run& run : c.runs)
    if (run.name == GetParam().run) found = &run;
  ASSERT_NE(found, nullptr) << path << ": no run " << GetParam().run;
  const std::vector<Section>& sections = found->sections;
  std::string where = path + (found->name.empty() ? "" : " (run " + found->name + ")");

  std::vector<std::string> args;
  if (const Section* a = vek::fixture::find_section(sections, "args"))
    for (const std::string& line : a->lines) args.push_back(vek::fixture::decode(line));
  int status = 0;
  if (const Section* s = vek::fixture::find_section(sections, "status")) {
    ASSERT_FALSE(s->lines.empty()) << where << ": empty status section";
    status = std::atoi(s->lines[0].c_str());
  }

  RunResult run = run_memfs(path, found->name, args);
  EXPECT_EQ(run.status, status) << where;
  EXPECT_EQ(visible(run.out), visible(expected_text(vek::fixture::find_section(sections, "stdout"),
                                                    stdout_line_end(sections))))
      << where << ": standard output";
  EXPECT_EQ(visible(run.err),
            visible(expected_text(vek::fixture::find_section(sections, "stderr"))))
      << where << ": standard error";
}

// The case's path below tests/golden, and the run's name after it.
std::string case_name(const testing::TestParamInfo<CaseRun>& info) {
  std::string name = fs::relative(info.param.path, VEK_GOLDEN_DIR).replace_extension().string();
  if (!info.param.run.empty()) name += "_" + info.param.run;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, testing::ValuesIn(case_runs()), case_name);

}  // namespace
