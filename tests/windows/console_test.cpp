// vek.exe writing to a console: the console shows the UTF-8 that vek writes
// (vek sets the UTF-8 code page while it writes) and keeps the code page it
// had (vek puts it back at the end). Needs a console: under Wine, a
// terminal (tests/windows/run runs this under `script`).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/text.h"
#include "windows/process_support.h"
#include "windows/win32_test_support.h"

namespace vek {
namespace {

using win32_test::TempDir;

// The console's characters in one row, without the blanks at its end.
std::wstring row_text(HANDLE console, SHORT row, SHORT width) {
  std::wstring text(static_cast<std::size_t>(width), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(width), COORD{0, row},
                              &read);
  text.resize(read);
  text.erase(text.find_last_not_of(L' ') + 1);
  return text;
}

TEST(Console, ShowsUtf8AndKeepsItsCodePage) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
    GTEST_SKIP() << "no console (run under a terminal)";
  TempDir tmp;
  tmp.file("\xC3\xA9t\xC3\xA9.txt");
  tmp.file("plain");

  UINT saved = GetConsoleOutputCP();
  ASSERT_TRUE(SetConsoleOutputCP(437));
  CONSOLE_SCREEN_BUFFER_INFO before;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before));

  win32_test::ChildOptions options;
  options.program = win32::to_utf16(VEK_BINARY);
  options.command_line = L"vek";
  options.directory = TempDir::wide(tmp.path());
  options.out_handle = console;
  win32_test::ChildResult run = win32_test::run_child(options);
  UINT after = GetConsoleOutputCP();
  CONSOLE_SCREEN_BUFFER_INFO done;
  GetConsoleScreenBufferInfo(console, &done);
  SetConsoleOutputCP(saved);

  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(after, 437u);  // put back
  // Two rows, from where the cursor stood (less when the console scrolled).
  SHORT first = before.dwCursorPosition.Y;
  SHORT scrolled = static_cast<SHORT>(first + 2 - done.dwCursorPosition.Y);
  if (scrolled > 0) first = static_cast<SHORT>(first - scrolled);
  SHORT width = before.dwSize.X;
  EXPECT_EQ(row_text(console, first, width), L"plain");
  EXPECT_EQ(row_text(console, static_cast<SHORT>(first + 1), width), L"\u00e9t\u00e9.txt");
  CloseHandle(console);
}

}  // namespace
}  // namespace vek
