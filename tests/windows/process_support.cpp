// Quoting and child processes for the Windows tests (see process_support.h).
#include "windows/process_support.h"

#include <cwctype>

namespace vek::win32_test {
namespace {

HANDLE inheritable_temporary_file() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, directory) == 0) return INVALID_HANDLE_VALUE;
  if (GetTempFileNameW(directory, L"vek", 0, name) == 0) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string read_back(HANDLE file) {
  std::string bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[8192];
  DWORD n;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

bool begins_with_folded(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  return true;
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * slashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::vector<std::wstring> kept_environment() {
  static constexpr std::wstring_view kKept[] = {L"SystemRoot=", L"SystemDrive=", L"windir=",
                                                L"TEMP=",       L"TMP=",         L"WINE"};
  std::vector<std::wstring> kept;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    for (std::wstring_view prefix : kKept)
      if (begins_with_folded(text, prefix)) kept.emplace_back(text);
  }
  FreeEnvironmentStringsW(block);
  return kept;
}

ChildResult run_child(const ChildOptions& options) {
  ChildResult result;
  HANDLE out = options.out_handle != nullptr ? INVALID_HANDLE_VALUE : inheritable_temporary_file();
  HANDLE err = inheritable_temporary_file();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);

  std::wstring environment;
  for (const std::wstring& entry : options.environment) {
    environment.append(entry);
    environment.push_back(L'\0');
  }
  environment.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = options.out_handle != nullptr ? options.out_handle : out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Wine, starting many processes at once, now and then fails one with an
  // internal error before it runs: that start is tried again.
  for (int attempt = 0; attempt < 3 && !result.started; ++attempt) {
    std::wstring line = options.command_line;  // CreateProcessW may write into it
    result.started = CreateProcessW(
        options.program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        options.environment.empty() ? nullptr : environment.data(),
        options.directory.empty() ? nullptr : options.directory.c_str(), &startup, &process);
    if (!result.started) {
      result.start_error = GetLastError();
      if (result.start_error != ERROR_INTERNAL_ERROR) break;
      Sleep(100);
    }
  }
  if (result.started) {
    if (WaitForSingleObject(process.hProcess, options.timeout_ms) == WAIT_TIMEOUT) {
      result.timed_out = true;
      TerminateProcess(process.hProcess, 137);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.out = read_back(out);
  result.err = read_back(err);
  for (HANDLE h : {out, err, in})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return result;
}

}  // namespace vek::win32_test
