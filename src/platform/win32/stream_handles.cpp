// The standard handles (platform/common/stream_handles.h) on Windows,
// written with WriteFile; in the place of platform/common/stream_handles.cpp
// (write(2)) in both implementations of the platform layer that Windows
// builds (the Win32 one and the in-memory one).
//
// vek writes UTF-8. When a handle is a console, the console's output code
// page is set to UTF-8 (CP_UTF8) before the first write to it, and the code
// page it had is restored when the process ends (at DosExit, at a broken
// pipe, at Ctrl+C), so the command prompt is left as it was. Standard
// output goes to a console only in whole characters: a multi-byte sequence
// cut by the end of the buffer waits for the next write.
//
// A pipe whose reader has gone ends the process at once and quietly with
// status 1, as on Linux.
#include "platform/common/stream_handles.h"

#include <windows.h>

namespace vek::host {
namespace {

// The console's code page as it was before vek set it; 0 while unchanged.
UINT saved_output_code_page = 0;
// Whether each standard handle is a console: -1 not yet known.
int out_is_console = -1;
int err_is_console = -1;

void restore_console() {
  if (saved_output_code_page != 0) {
    SetConsoleOutputCP(saved_output_code_page);
    saved_output_code_page = 0;
  }
}

BOOL WINAPI on_console_event(DWORD) {
  restore_console();
  return FALSE;  // the default handling ends the process
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// Sets the console to UTF-8 when the handle is one (once); true when it is.
bool prepare_console(DWORD which, int* known) {
  if (*known < 0) {
    *known = is_console(GetStdHandle(which)) ? 1 : 0;
    if (*known == 1 && saved_output_code_page == 0) {
      UINT current = GetConsoleOutputCP();
      if (current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        saved_output_code_page = current;
        SetConsoleCtrlHandler(on_console_event, TRUE);
      }
    }
  }
  return *known == 1;
}

[[noreturn]] void end_quietly() {
  restore_console();
  ExitProcess(1);
}

// A console takes each write whole; the count that it answers is not used,
// as the console of Windows 7 counts characters there, not bytes, under
// CP_UTF8.
bool write_all(DWORD which, bool console, const char* data, std::size_t size) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return size == 0;
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) end_quietly();
      return false;
    }
    if (console) written = chunk;
    if (written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// How many bytes at the end of [data, data + size) begin a UTF-8 sequence
// that they do not complete.
std::size_t incomplete_tail(const char* data, std::size_t size) {
  std::size_t back = 0;
  while (back < size && back < 3 &&
         (static_cast<unsigned char>(data[size - 1 - back]) & 0xC0) == 0x80)
    ++back;
  if (back == size) return 0;
  auto lead = static_cast<unsigned char>(data[size - 1 - back]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? back + 1 : 0;
}

}  // namespace

bool write_standard(StandardHandle handle, const char* data, std::size_t size) {
  bool output = handle == StandardHandle::output;
  DWORD which = output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  return write_all(which, prepare_console(which, output ? &out_is_console : &err_is_console), data,
                   size);
}

std::size_t output_held_back(const char* data, std::size_t size) {
  return prepare_console(STD_OUTPUT_HANDLE, &out_is_console) ? incomplete_tail(data, size) : 0;
}

void standard_handles_end() { restore_console(); }

}  // namespace vek::host
