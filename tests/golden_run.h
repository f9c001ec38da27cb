// One run of vek-memfs for a golden case: the case file and the name of the
// run (the child reads the run's fixture from it), the host's arguments
// after the program name, and what the run gave. golden_runner.cpp has the POSIX way to start it,
// windows/golden_run_win32.cpp the Windows one.
#pragma once

#include <string>
#include <vector>

namespace vek::golden {

struct RunResult {
  std::string out, err;
  int status = -1;
};

// A run that takes longer than this fails its case instead of hanging the
// suite (a walk that repeats itself).
constexpr int kCaseTimeoutMs = 30000;

RunResult run_memfs(const std::string& case_path, const std::string& run_name,
                    const std::vector<std::string>& args);

}  // namespace vek::golden
