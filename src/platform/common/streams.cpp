// The text streams (streams.h): standard output in a large buffer,
// standard error unbuffered, each with the host's line ends, and the flush
// at the end of the process, over the standard handles of stream_handles.h.
#include "platform/common/streams.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/common/stream_handles.h"
#include "platform/platform.h"

namespace vek {
namespace {

using host::StandardHandle;

constexpr std::size_t kOutBufferSize = 64 * 1024;
constexpr std::size_t kFormatBufferSize = 512;

// Standard output's buffer. Static storage, so no constructor runs.
char out_buffer[kOutBufferSize];
std::size_t out_used = 0;
bool out_failed = false;

// Writes the buffer out but for the bytes that wait for the next write;
// `all` writes those too (the final flush). Once in 64 KiB: kept cold, so
// that the writers of every line keep their copy into the buffer inline.
[[gnu::cold]] void flush_out(bool all) {
  if (out_used == 0) return;
  std::size_t keep = all ? 0 : host::output_held_back(out_buffer, out_used);
  if (!host::write_standard(StandardHandle::output, out_buffer, out_used - keep)) out_failed = true;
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

// Standard error is unbuffered: each call is written at once.
#ifndef _WIN32
void err_text(std::string_view text) {
  host::write_standard(StandardHandle::error, text.data(), text.size());
}
#else
// On Windows its line feeds are turned into CR LF. A message short enough
// for a buffer on the stack (every message of the program but one that
// quotes a long operand) is converted there: it may report that the heap
// has no more room ("vek: too many files"). A longer one is converted on
// the heap, or, without room there, written in pieces.
void err_text(std::string_view text) {
  char small[2 * kFormatBufferSize];
  if (2 * text.size() <= sizeof small) {
    std::size_t used = 0;
    for (char c : text) {
      if (c == '\n') small[used++] = '\r';
      small[used++] = c;
    }
    host::write_standard(StandardHandle::error, small, used);
    return;
  }
  try {
    std::string converted;
    converted.reserve(text.size() + 8);
    for (char c : text) {
      if (c == '\n') converted.push_back('\r');
      converted.push_back(c);
    }
    host::write_standard(StandardHandle::error, converted.data(), converted.size());
    return;
  } catch (const std::bad_alloc&) {
  }
  std::size_t used = 0;
  for (char c : text) {
    if (used + 2 > sizeof small) {
      host::write_standard(StandardHandle::error, small, used);
      used = 0;
    }
    if (c == '\n') small[used++] = '\r';
    small[used++] = c;
  }
  host::write_standard(StandardHandle::error, small, used);
}
#endif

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

#ifndef _WIN32
void out_write(std::string_view text) { out_raw(text.data(), text.size()); }

void out_char(char c) {
  if (out_used == kOutBufferSize) flush_out(false);
  out_buffer[out_used++] = c;
}
#else
// Each line feed goes out as CR LF, the text stream of Windows.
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
#endif

void out_write_raw(std::string_view text) { out_raw(text.data(), text.size()); }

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

void err_write_raw(std::string_view text) {
  host::write_standard(StandardHandle::error, text.data(), text.size());
}

namespace host {

int finish_standard_output(int status) {
  flush_out(true);
  if (out_failed) {
    err_text("vek: cannot write standard output\n");
    out_failed = false;
    if (status == 0) status = 1;
  }
  standard_handles_end();
  return status;
}

}  // namespace host

}  // namespace vek
