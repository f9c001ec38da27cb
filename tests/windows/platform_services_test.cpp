// The Win32 layer's other services: the drives and the current directory
// (a share's included), the environment, the command-line block and the
// host's arguments from the process's own command line, the type of
// standard output, and the heap.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off: shellapi.h needs windows.h before it
#include <shellapi.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/testing.h"
#include "platform/win32/text.h"
#include "windows/process_support.h"
#include "windows/win32_test_support.h"

namespace vek {
namespace {

using win32_test::find_all;
using win32_test::find_one;
using win32_test::names;
using win32_test::TempDir;

bool has_drive(char letter) { return (GetLogicalDrives() >> (letter - 'A')) & 1; }

char missing_drive() {
  for (char letter = 'Z'; letter >= 'D'; --letter)
    if (!has_drive(letter)) return letter;
  return 0;
}

// Puts the current directory back at the end of a test.
class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override { GetCurrentDirectoryW(MAX_PATH, saved_); }
  void TearDown() override {
    SetCurrentDirectoryW(saved_);
    win32_testing::set_current_directory(std::nullopt);
  }
  wchar_t saved_[MAX_PATH] = {};
};

// Wine's drives: Z: is the Linux root, C: the prefix's drive_c.
TEST(Drives, EveryDriveOfTheSystemAndNoOther) {
  if (!has_drive('C') || !has_drive('Z')) GTEST_SKIP() << "not Wine's drives C: and Z:";
  std::optional<SearchRecord> windows = find_one("C:\\windows");
  ASSERT_TRUE(windows);
  EXPECT_TRUE(windows->attributes & kAttrDirectory);
  std::optional<SearchRecord> etc = find_one("z:/etc");
  ASSERT_TRUE(etc);
  EXPECT_TRUE(etc->attributes & kAttrDirectory);
  EXPECT_TRUE(find_one("Z:\\etc\\passwd"));
  EXPECT_FALSE(find_one("C:\\etc\\passwd"));  // two drives, not one
  EXPECT_FALSE(find_all("z:\\*").empty());

  char missing = missing_drive();
  ASSERT_NE(missing, 0);
  std::string drive{missing, ':'};
  EXPECT_TRUE(find_all(drive + "\\*").empty());
  EXPECT_TRUE(find_all(drive + "*").empty());
  std::string directory = "unchanged";
  EXPECT_EQ(DosQCurDir(static_cast<uint16_t>(missing - 'A' + 1), &directory), 15);
  EXPECT_EQ(directory, "unchanged");
}

TEST_F(CurrentDirectory, TheCurrentDriveAndDirectory) {
  TempDir tmp;
  tmp.mkdir("Sub Dir");
  ASSERT_TRUE(SetCurrentDirectoryW(TempDir::wide(tmp.at("Sub Dir")).c_str()));
  uint16_t drive = 0;
  ASSERT_EQ(DosQCurDisk(&drive), 0);
  EXPECT_EQ(drive, tmp.path()[0] - 'A' + 1);
  std::string directory;
  ASSERT_EQ(DosQCurDir(0, &directory), 0);
  EXPECT_EQ(directory, tmp.at("Sub Dir").substr(3));  // without "C:\"
  ASSERT_EQ(DosQCurDir(drive, &directory), 0);
  EXPECT_EQ(directory, tmp.at("Sub Dir").substr(3));

  std::wstring root = TempDir::wide(tmp.path().substr(0, 3));
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  ASSERT_EQ(DosQCurDir(0, &directory), 0);
  EXPECT_EQ(directory, "");
}

// "D:name" is relative to D's own current directory, which the system keeps
// in the environment as "=D:".
TEST_F(CurrentDirectory, ADrivesOwnCurrentDirectory) {
  TempDir tmp;
  tmp.mkdir("here");
  tmp.file("here\\f.txt");
  char letter = tmp.path()[0];
  char other = letter == 'Z' ? 'C' : 'Z';
  if (!has_drive(other)) GTEST_SKIP() << "one drive only";
  ASSERT_TRUE(SetCurrentDirectoryW(std::wstring{wchar_t(other), L':', L'\\'}.c_str()));
  std::wstring variable{L'=', wchar_t(letter), L':'};
  ASSERT_TRUE(SetEnvironmentVariableW(variable.c_str(), TempDir::wide(tmp.at("here")).c_str()));
  std::string drive{letter, ':'};
  EXPECT_EQ(names(find_all(drive + "*.txt")), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(names(find_all(drive + "..\\here\\f.*")), std::vector<std::string>{"f.txt"});
  std::string directory;
  ASSERT_EQ(DosQCurDir(static_cast<uint16_t>(letter - 'A' + 1), &directory), 0);
  EXPECT_EQ(directory, tmp.at("here").substr(3));
  SetEnvironmentVariableW(variable.c_str(), nullptr);
}

// A current directory on a share (cmd.exe there after pushd): no drive
// letter, the directory below the share's root, and searches that go to
// the share without a fault. The test machine has no share, so the layer
// is told the directory, and the searches find nothing.
TEST_F(CurrentDirectory, OnAShare) {
  struct Case {
    const char* current;
    uint16_t drive;
    const char* directory;
  } cases[] = {
      {"\\\\server\\share\\projects\\vek", 0, "projects\\vek"},
      {"\\\\server\\share", 0, ""},
      {"\\\\?\\UNC\\server\\share\\x", 0, "x"},
      {"\\\\?\\C:\\Users", 3, "Users"},
  };
  for (const Case& c : cases) {
    win32_testing::set_current_directory(c.current);
    uint16_t drive = 99;
    std::string directory;
    ASSERT_EQ(DosQCurDisk(&drive), 0) << c.current;
    EXPECT_EQ(drive, c.drive) << c.current;
    ASSERT_EQ(DosQCurDir(0, &directory), 0) << c.current;
    EXPECT_EQ(directory, c.directory) << c.current;
  }
  win32_testing::set_current_directory("\\\\no-such-server.invalid\\share\\dir");
  EXPECT_TRUE(find_all("*").empty());
  EXPECT_TRUE(find_all("\\*").empty());
  EXPECT_TRUE(find_all("..\\..\\..\\*").empty());
  EXPECT_FALSE(find_one("."));
  // A path on a drive still goes there.
  if (has_drive('C')) {
    EXPECT_FALSE(find_all("C:\\*").empty());
  }

  // A current directory of no usable form: no fault, nothing found.
  win32_testing::set_current_directory("\\\\.\\pipe\\x");
  uint16_t drive = 0;
  std::string directory;
  EXPECT_NE(DosQCurDisk(&drive), 0);
  EXPECT_NE(DosQCurDir(0, &directory), 0);
  EXPECT_TRUE(find_all("*").empty());
}

TEST(Environment, TheSystemsLookupWithoutRegardToCase) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_Columns", L"132"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_EMPTY", L""));
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_TEXT", L"\u00e9l\u00e8ve"));
  std::optional<std::string_view> columns = environment_value("VEK_TEST_COLUMNS");
  std::optional<std::string_view> text = environment_value("VEK_TEST_TEXT");
  EXPECT_EQ(columns, std::optional<std::string_view>("132"));
  EXPECT_EQ(environment_value("vek_test_columns"), std::optional<std::string_view>("132"));
  EXPECT_EQ(environment_value("VEK_TEST_EMPTY"), std::optional<std::string_view>(""));
  EXPECT_EQ(text, std::optional<std::string_view>("\xC3\xA9l\xC3\xA8ve"));
  EXPECT_FALSE(environment_value("VEK_TEST_COLUMN"));
  EXPECT_FALSE(environment_value("VEK_TEST_NOT_SET"));
  // A later answer leaves an earlier one as it was.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_COLUMNS", std::wstring(1000, L'7').c_str()));
  EXPECT_EQ(environment_value("VEK_TEST_COLUMNS")->size(), 1000u);
  EXPECT_EQ(columns, std::optional<std::string_view>("132"));
  EXPECT_EQ(text, std::optional<std::string_view>("\xC3\xA9l\xC3\xA8ve"));
  for (const wchar_t* name : {L"VEK_TEST_COLUMNS", L"VEK_TEST_EMPTY", L"VEK_TEST_TEXT"})
    SetEnvironmentVariableW(name, nullptr);
}

TEST(CommandLine, TheBlockIsTheProcesssOwnLine) {
  std::string line = win32::to_utf8(GetCommandLineW());
  CommandLineBlock block = command_line_block();
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(block.program_path, win32::to_utf8(wide[0]));
  LocalFree(wide);
  // The rest of the line, as it stands: after the program name.
  ASSERT_LE(block.argument_text.size(), line.size());
  EXPECT_EQ(line.substr(line.size() - block.argument_text.size()), block.argument_text);
  std::string_view before =
      std::string_view(line).substr(0, line.size() - block.argument_text.size());
  EXPECT_EQ(before.find_first_of(" \t") == std::string_view::npos || before.front() == '"', true)
      << line;
  EXPECT_EQ(block.argument_text.find_first_not_of(" \t") == std::string_view::npos, count == 1)
      << line;
}

// The C runtime's arguments, which the process entry hands over as the
// host's arguments, are UTF-8: the manifest of every program makes UTF-8
// its ANSI code page. A child of this test program prints them.
TEST(CommandLine, TheHostsArgumentsAreUtf8) {
  wchar_t buffer[8];
  if (GetEnvironmentVariableW(L"VEK_TEST_PRINT_ARGUMENTS", buffer, 8) != 0) {
    set_host_arguments(__argc, __argv);
    std::string line = "arguments:";
    for (int i = 1; i < host_argument_count(); ++i)
      line += std::string(" [") + host_arguments()[i] + "]";
    std::printf("%s\n", line.c_str());
    return;
  }
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  win32_test::ChildOptions options;
  options.program = self;
  options.command_line = win32_test::quote_argument(self) +
                         L" --gtest_filter=CommandLine.TheHostsArgumentsAre* "
                         L"\"\u00e9t\u00e9 \u65e5\" \\\"x";
  options.environment = win32_test::kept_environment();
  options.environment.push_back(L"VEK_TEST_PRINT_ARGUMENTS=1");
  win32_test::ChildResult child = win32_test::run_child(options);
  EXPECT_NE(child.out.find("arguments: [--gtest_filter=CommandLine.TheHostsArgumentsAre*] "
                           "[\xC3\xA9t\xC3\xA9 \xE6\x97\xA5] [\"x]\r"),
            std::string::npos)
      << child.out;
}

// Points standard output (or standard error) at `handle` while asking that
// stream's question.
bool character_device_as(DWORD stream, HANDLE handle) {
  HANDLE saved = GetStdHandle(stream);
  SetStdHandle(stream, handle);
  bool answer =
      stream == STD_OUTPUT_HANDLE ? stdout_is_character_device() : stderr_is_character_device();
  SetStdHandle(stream, saved);
  return answer;
}

bool character_device_with_stdout(HANDLE handle) {
  return character_device_as(STD_OUTPUT_HANDLE, handle);
}

TEST(StandardOutput, ACharacterDeviceIsAConsoleOrTheNulDevice) {
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(character_device_with_stdout(null));
  CloseHandle(null);
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  EXPECT_FALSE(character_device_with_stdout(write_end));
  CloseHandle(read_end);
  CloseHandle(write_end);
  TempDir tmp;
  HANDLE file = CreateFileW(tmp.system_path("out").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(character_device_with_stdout(file));
  CloseHandle(file);
  EXPECT_FALSE(character_device_with_stdout(nullptr));
}

TEST(StandardError, ACharacterDeviceIsAConsoleOrTheNulDevice) {
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  EXPECT_TRUE(character_device_as(STD_ERROR_HANDLE, null));
  EXPECT_FALSE(character_device_as(STD_ERROR_HANDLE, write_end));
  EXPECT_FALSE(character_device_as(STD_ERROR_HANDLE, nullptr));
  // Each stream answers for itself.
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  EXPECT_TRUE(character_device_as(STD_ERROR_HANDLE, null));
  EXPECT_FALSE(stdout_is_character_device());
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(read_end);
  CloseHandle(write_end);
  CloseHandle(null);
}

// Names are UTF-8 on Windows whatever the environment says of a locale.
TEST(Locale, NamesAreAlwaysUtf8) {
  EXPECT_TRUE(locale_is_utf8());
  SetEnvironmentVariableW(L"LC_ALL", L"C");
  EXPECT_TRUE(locale_is_utf8());
  SetEnvironmentVariableW(L"LC_ALL", nullptr);
}

}  // namespace
}  // namespace vek
