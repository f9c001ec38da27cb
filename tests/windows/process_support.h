// Helpers of the Windows tests: a command line built from arguments by the
// rules that the C runtime reads back, and a child process run with its
// standard output and error caught in files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace vek::win32_test {

// One argument quoted so that the C runtime (and CommandLineToArgvW) reads
// it back exactly: as it stands when it holds no blank, tab or quote and is
// not empty; else in quotes, each quote escaped and the backslashes before a
// quote (or before the closing quote) doubled.
std::wstring quote_argument(std::wstring_view argument);

struct ChildResult {
  std::string out, err;  // the bytes written, as written
  DWORD status = 0;
  bool started = false;
  DWORD start_error = 0;  // why CreateProcessW failed
  bool timed_out = false;
};

struct ChildOptions {
  std::wstring program;       // the file to run
  std::wstring command_line;  // the whole line, program name first
  // The environment, one "NAME=value" each; empty: the caller's own.
  std::vector<std::wstring> environment;
  std::wstring directory;  // empty: the caller's current directory
  DWORD timeout_ms = 30000;
  // Standard output goes to this handle instead of a file (the result's
  // `out` stays empty); it must be inheritable.
  HANDLE out_handle = nullptr;
};

ChildResult run_child(const ChildOptions& options);

// The caller's environment entries whose names begin with one of `prefixes`
// (case-insensitively), which a child keeps when it gets an environment of
// its own: the system's (SystemRoot, ...) and Wine's.
std::vector<std::wstring> kept_environment();

}  // namespace vek::win32_test
