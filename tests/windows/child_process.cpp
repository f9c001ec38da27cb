// Children that run one call of one test again (see child_process.h).
#include "windows/child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/text.h"
#include "windows/process_support.h"

namespace vek::win32_test {
namespace {

constexpr const wchar_t* kChildVariable = L"VEK_TEST_CHILD";
constexpr DWORD kChildTimeoutMs = 30000;

std::string current_test() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
}

// The calls so far in the current test.
int next_call() {
  static std::string test;
  static int calls = 0;
  std::string now = current_test();
  if (now != test) {
    test = now;
    calls = 0;
  }
  return ++calls;
}

std::wstring temporary_name() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, directory);
  GetTempFileNameW(directory, L"vkc", 0, name);
  return name;
}

std::string read_and_remove(const std::wstring& path) {
  std::string bytes;
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[8192];
    DWORD n;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(file);
  }
  DeleteFileW(path.c_str());
  return bytes;
}

HANDLE open_for_child(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0,
                     nullptr);
}

// In the child: the note "TEST|CALL|OUT|ERR" that the parent left.
struct Note {
  std::string test;
  int call = 0;
  std::wstring out, err;
};

bool read_note(Note* note) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(kChildVariable, buffer, 4096);
  if (n == 0 || n >= 4096) return false;
  std::wstring text(buffer, n);
  std::size_t a = text.find(L'|'), b = text.find(L'|', a + 1), c = text.find(L'|', b + 1);
  if (c == std::wstring::npos) return false;
  note->test = win32::to_utf8(text.substr(0, a));
  note->call = std::wcstol(text.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
  note->out = text.substr(b + 1, c - b - 1);
  note->err = text.substr(c + 1);
  return true;
}

}  // namespace

ChildOutput run_body_in_child(const std::function<int()>& body) {
  int call = next_call();
  std::string test = current_test();
  Note note;
  if (read_note(&note) && note.test == test) {
    if (call != note.call) return {};  // the parent runs that one in a child of its own
    SetStdHandle(STD_OUTPUT_HANDLE, open_for_child(note.out));
    SetStdHandle(STD_ERROR_HANDLE, open_for_child(note.err));
    DosExit(body());
  }

  ChildOutput output;
  std::wstring out = temporary_name(), err = temporary_name();
  wchar_t self[MAX_PATH + 1];
  GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  ChildOptions options;
  options.program = self;
  options.command_line =
      quote_argument(self) + L" " + quote_argument(L"--gtest_filter=" + win32::to_utf16(test));
  options.environment = kept_environment();
  options.environment.push_back(std::wstring(kChildVariable) + L"=" + win32::to_utf16(test) + L"|" +
                                std::to_wstring(call) + L"|" + out + L"|" + err);
  options.timeout_ms = kChildTimeoutMs;
  ChildResult child = run_child(options);
  if (child.timed_out) ADD_FAILURE() << "the child ran for more than 30 s";
  output.out = read_and_remove(out);
  output.err = read_and_remove(err);
  output.status = child.started ? static_cast<int>(child.status) : -1;
  return output;
}

}  // namespace vek::win32_test
