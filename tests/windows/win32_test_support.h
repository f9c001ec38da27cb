// Helpers of the Windows tests: a fresh temporary directory with files and
// directories made in it (names in UTF-8), attributes and stamps set on
// them with the system's own calls, and searches collected into vectors.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/text.h"
#include "support/test_support.h"

namespace vek::win32_test {

// Wine, which cannot do everything that Windows does (it keeps no creation
// time of its own on a Linux file system, and makes no junctions).
inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

using test_support::find_all;
using test_support::find_one;
using test_support::named;
using test_support::names;

// A file time from a UTC calendar time.
inline FILETIME file_time(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0) {
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(year);
  utc.wMonth = static_cast<WORD>(month);
  utc.wDay = static_cast<WORD>(day);
  utc.wHour = static_cast<WORD>(hour);
  utc.wMinute = static_cast<WORD>(minute);
  utc.wSecond = static_cast<WORD>(second);
  FILETIME time{};
  EXPECT_TRUE(SystemTimeToFileTime(&utc, &time));
  return time;
}

using test_support::packed_date;
using test_support::packed_time;

// A fresh directory in the system's temporary directory, removed with
// everything in it at the end of the test. Paths are relative to it, in
// UTF-8, "\" or "/" between components.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    for (unsigned attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      std::wstring candidate = std::wstring(base) + L"vek-win32-" +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount() + attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = win32::to_utf8(candidate);
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary directory";
  }
  ~TempDir() { remove_tree(wide(path_)); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The full path (UTF-8).
  const std::string& path() const { return path_; }
  std::string at(std::string_view relative) const { return path_ + "\\" + std::string(relative); }
  // The long-path form of something inside, for the system.
  std::wstring system_path(std::string_view relative) const {
    return L"\\\\?\\" + wide(at(relative));
  }

  void mkdir(std::string_view relative) const {
    ASSERT_TRUE(CreateDirectoryW(system_path(relative).c_str(), nullptr))
        << relative << ": error " << GetLastError();
  }
  void file(std::string_view relative, std::string_view content = "") const {
    HANDLE f = CreateFileW(system_path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << relative << ": error " << GetLastError();
    DWORD written = 0;
    WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(f);
    ASSERT_EQ(written, content.size());
  }
  // A file of that size whose contents are never written (sparse where the
  // file system can).
  void sized_file(std::string_view relative, uint64_t size) const {
    HANDLE f = CreateFileW(system_path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << relative << ": error " << GetLastError();
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool ok = SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f);
    CloseHandle(f);
    ASSERT_TRUE(ok) << relative << ": error " << GetLastError();
  }
  void attributes(std::string_view relative, DWORD attributes) const {
    ASSERT_TRUE(SetFileAttributesW(system_path(relative).c_str(), attributes))
        << relative << ": error " << GetLastError();
  }
  // Sets the three stamps of a file or directory.
  void stamps(std::string_view relative, FILETIME write, FILETIME access, FILETIME creation) const {
    HANDLE f = CreateFileW(system_path(relative).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << relative << ": error " << GetLastError();
    bool ok = SetFileTime(f, &creation, &access, &write);
    CloseHandle(f);
    ASSERT_TRUE(ok) << relative << ": error " << GetLastError();
  }

  static std::wstring wide(std::string_view text) { return win32::to_utf16(text); }

 private:
  static void remove_tree(const std::wstring& path) {
    if (path.empty()) return;
    std::wstring long_path = path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((long_path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring child = long_path + L"\\" + name;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        bool directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (directory && !link) remove_tree(child);
        else if (directory) RemoveDirectoryW(child.c_str());
        else DeleteFileW(child.c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    SetFileAttributesW(long_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(long_path.c_str());
  }

  std::string path_;
};

}  // namespace vek::win32_test
