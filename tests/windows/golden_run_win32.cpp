// Starts vek-memfs.exe for a golden case on Windows: the arguments quoted
// into one command line (vek-memfs reads them back with the C runtime's
// rules, in UTF-8), an environment that holds only the case's path, the
// run's name and what the system needs, standard output and error caught
// in files.
//
// A case's argument bytes are taken as UTF-8, as every argument on Windows
// is; a byte that is no part of UTF-8 (the one case that passes a lone
// 0xE9) arrives as U+FFFD, which is rejected in the same way.
#include "golden_run.h"
#include "platform/win32/text.h"
#include "windows/process_support.h"

namespace vek::golden {

RunResult run_memfs(const std::string& case_path, const std::string& run_name,
                    const std::vector<std::string>& args) {
  win32_test::ChildOptions options;
  options.program = win32::to_utf16(VEK_MEMFS_BINARY);
  options.command_line = L"vek";
  for (const std::string& argument : args)
    options.command_line += L" " + win32_test::quote_argument(win32::to_utf16(argument));
  options.environment = win32_test::kept_environment();
  options.environment.push_back(L"VEK_FIXTURE=" + win32::to_utf16(case_path));
  options.environment.push_back(L"VEK_FIXTURE_RUN=" + win32::to_utf16(run_name));
  options.timeout_ms = kCaseTimeoutMs;
  win32_test::ChildResult child = win32_test::run_child(options);
  RunResult result;
  result.out = std::move(child.out);
  result.err = std::move(child.err);
  result.status = child.started ? static_cast<int>(child.status) : -1;
  if (!child.started) result.err = "CreateProcessW: error " + std::to_string(child.start_error);
  return result;
}

}  // namespace vek::golden
