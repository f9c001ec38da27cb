// The contract suite's host (tests/contract/contract.h) on the Windows
// platform: a fresh directory in the system's temporary directory, made
// with the system's own calls (win32_test_support.h), the current directory
// while the test runs; attributes set with SetFileAttributesW, stamps with
// SetFileTime.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "contract/contract.h"
#include "platform/platform.h"
#include "platform/win32/text.h"
#include "windows/win32_test_support.h"

namespace vek::contract {
namespace {

// A tree's relative path as the system takes it, "\" between components.
std::string system_relative(std::string_view relative) {
  std::string path(relative);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

FILETIME file_time_of(std::time_t seconds) {
  // 100 ns units since 1601-01-01.
  uint64_t units = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}

std::vector<std::string> names_read_in(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  std::wstring pattern = L"\\\\?\\" + win32::to_utf16(directory);
  if (pattern.back() != L'\\') pattern += L'\\';
  HANDLE find = FindFirstFileW((pattern + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(win32::to_utf8(data.cFileName));
  while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

}  // namespace

const Host& host() {
  static const Host win32{.many_open_searches = true};
  return win32;
}

struct Tree::State {
  win32_test::TempDir tmp;
  wchar_t saved_cwd[MAX_PATH] = {};
};

Tree::Tree() : state_(new State) {
  GetCurrentDirectoryW(MAX_PATH, state_->saved_cwd);
  EXPECT_TRUE(SetCurrentDirectoryW(win32_test::TempDir::wide(state_->tmp.path()).c_str()));
}

Tree::~Tree() {
  SetCurrentDirectoryW(state_->saved_cwd);
  delete state_;
}

std::string Tree::path() const { return state_->tmp.path(); }
std::string Tree::at(std::string_view relative) const {
  return relative.empty() ? path() : state_->tmp.at(system_relative(relative));
}
std::string Tree::root() const { return path().substr(0, 3); }
std::string Tree::top() const { return path().substr(0, path().find('\\', 3)); }

std::string Tree::drive() const { return std::string{static_cast<char>(path()[0] | 0x20), ':'}; }

uint16_t Tree::root_attributes() const {
  DWORD attributes = GetFileAttributesW(win32_test::TempDir::wide(root()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return static_cast<uint16_t>(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
}

void Tree::enter(const std::string& path) {
  EXPECT_TRUE(SetCurrentDirectoryW(win32_test::TempDir::wide(path).c_str())) << path;
}

void Tree::dir(std::string_view relative) { state_->tmp.mkdir(system_relative(relative)); }

void Tree::file(std::string_view relative, uint64_t size) {
  if (size == 0) state_->tmp.file(system_relative(relative));
  else state_->tmp.sized_file(system_relative(relative), size);
}

void Tree::attributes(std::string_view relative, uint16_t bits) {
  DWORD set = 0;
  if (bits & kAttrReadOnly) set |= FILE_ATTRIBUTE_READONLY;
  if (bits & kAttrHidden) set |= FILE_ATTRIBUTE_HIDDEN;
  if (bits & kAttrSystem) set |= FILE_ATTRIBUTE_SYSTEM;
  if (bits & kAttrArchive) set |= FILE_ATTRIBUTE_ARCHIVE;
  state_->tmp.attributes(system_relative(relative), set != 0 ? set : FILE_ATTRIBUTE_NORMAL);
}

void Tree::stamps(std::string_view relative, std::time_t write, std::time_t access) {
  HANDLE f = CreateFileW(state_->tmp.system_path(system_relative(relative)).c_str(),
                         FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << relative << ": error " << GetLastError();
  FILETIME written = file_time_of(write), accessed = file_time_of(access);
  bool ok = SetFileTime(f, nullptr, &accessed, &written);
  CloseHandle(f);
  ASSERT_TRUE(ok) << relative << ": error " << GetLastError();
}

void Tree::link(std::string_view relative, std::string_view) {
  ADD_FAILURE() << relative << ": this host makes no links for its tests";
}

void Tree::remove(std::string_view relative) {
  std::wstring path = state_->tmp.system_path(system_relative(relative));
  EXPECT_TRUE(DeleteFileW(path.c_str()) || RemoveDirectoryW(path.c_str())) << relative;
}

std::vector<std::string> Tree::read_order(std::string_view relative) const {
  return names_read_in(at(relative));
}

std::vector<std::string> Tree::root_order() const {
  std::vector<std::string> names;
  for (const std::string& name : names_read_in(root()))
    if (name != "." && name != "..") names.push_back(name);
  return names;
}

// Wine cannot take the right to read a directory away.
bool Tree::make_unreadable(std::string_view) { return false; }

void Tree::run_refused(const std::function<void()>& body) { body(); }

}  // namespace vek::contract
