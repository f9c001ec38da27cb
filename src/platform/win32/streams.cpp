// The text streams on Windows, in the place of platform/common/streams.cpp
// (which writes with write(2)): standard output (buffered, flushed at the
// end) and standard error (unbuffered), each "\n" written as CR LF, through
// WriteFile on the standard handles. Shared by both implementations of the
// platform layer that Windows builds (the Win32 one and the in-memory one).
//
// vek writes UTF-8. When a stream is a console, the console's output code
// page is set to UTF-8 (CP_UTF8) before the first write to it, and the code
// page it had is restored when the process ends (at DosExit, at a broken
// pipe, at Ctrl+C), so the command prompt is left as it was. Standard
// output goes to a console only in whole characters: a multi-byte sequence
// cut by the end of the buffer waits for the next write.
//
// A pipe whose reader has gone ends the process at once and quietly with
// status 1, as on Linux; any other failed write of standard output is
// reported at the end ("vek: cannot write standard output", status 1).
#include "platform/common/streams.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace vek {
namespace {

constexpr std::size_t kOutBufferSize = 64 * 1024;
constexpr std::size_t kFormatBufferSize = 512;

// Standard output's buffer. Static storage, so no constructor runs.
char out_buffer[kOutBufferSize];
std::size_t out_used = 0;
bool out_failed = false;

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

// Writes all of [data, data + size) to a standard handle. A closed pipe
// ends the process at once and quietly: nobody reads what follows. A console
// takes each write whole; the count that it answers is not used, as the
// console of Windows 7 counts characters there, not bytes, under CP_UTF8.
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

// Writes the buffer out; `all` also writes a cut sequence at its end (the
// final flush).
void flush_out(bool all) {
  if (out_used == 0) return;
  bool console = prepare_console(STD_OUTPUT_HANDLE, &out_is_console);
  std::size_t keep = console && !all ? incomplete_tail(out_buffer, out_used) : 0;
  if (!write_all(STD_OUTPUT_HANDLE, console, out_buffer, out_used - keep)) out_failed = true;
  std::memmove(out_buffer, out_buffer + out_used - keep, keep);
  out_used = keep;
}

void out_raw(const char* data, std::size_t size) {
  while (size > 0) {
    if (out_used == kOutBufferSize) flush_out(false);
    std::size_t room = kOutBufferSize - out_used;
    std::size_t take = size < room ? size : room;
    std::memcpy(out_buffer + out_used, data, take);
    out_used += take;
    data += take;
    size -= take;
  }
}

void err_bytes(const char* data, std::size_t size) {
  bool console = prepare_console(STD_ERROR_HANDLE, &err_is_console);
  write_all(STD_ERROR_HANDLE, console, data, size);
}

// Standard error is unbuffered: each call is written at once, its line
// feeds turned into CR LF.
void err_text(std::string_view text) {
  std::string converted;
  converted.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  err_bytes(converted.data(), converted.size());
}

// Formats into a stack buffer, or into a string when the text is longer.
template <typename Sink>
void format_to(Sink sink, const char* format, va_list args) {
  char small[kFormatBufferSize];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    sink(std::string_view(small, static_cast<std::size_t>(n)));
  } else {
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    large.pop_back();
    sink(std::string_view(large));
  }
  va_end(again);
}

}  // namespace

void out_write(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      out_raw(p, static_cast<std::size_t>(end - p));
      return;
    }
    out_raw(p, static_cast<std::size_t>(lf - p));
    out_raw("\r\n", 2);
    p = lf + 1;
  }
}

void out_char(char c) {
  if (c == '\n') {
    out_raw("\r\n", 2);
    return;
  }
  if (out_used == kOutBufferSize) flush_out(false);
  out_buffer[out_used++] = c;
}

void out_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_to([](std::string_view text) { out_write(text); }, format, args);
  va_end(args);
}

void err_write(std::string_view text) { err_text(text); }

void err_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_to([](std::string_view text) { err_text(text); }, format, args);
  va_end(args);
}

void err_write_raw(std::string_view text) { err_bytes(text.data(), text.size()); }

namespace host {

int finish_standard_output(int status) {
  flush_out(true);
  if (out_failed) {
    err_text("vek: cannot write standard output\n");
    out_failed = false;
    if (status == 0) status = 1;
  }
  restore_console();
  return status;
}

}  // namespace host

}  // namespace vek
