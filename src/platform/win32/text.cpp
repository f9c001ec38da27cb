// UTF-16 to UTF-8 and back, with unpaired surrogates kept (see text.h).
#include "platform/win32/text.h"

#include <cstdint>

namespace vek::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void put_utf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void put_utf16(char32_t code, std::wstring* out) {
  if (code < 0x10000) {
    out->push_back(static_cast<wchar_t>(code));
  } else {
    code -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
  }
}

// The code point of the sequence at bytes[*at], which it steps over, or
// kReplacement for a byte that begins no valid sequence (stepping over that
// byte alone). Surrogate code points are valid here (see text.h); overlong
// forms and values beyond U+10FFFF are not.
char32_t next_code(std::string_view bytes, std::size_t* at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(*at);
  std::size_t length;
  char32_t code;
  char32_t least;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    ++*at;
    return kReplacement;
  }
  if (*at + length > bytes.size()) {
    ++*at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(*at + i);
    if ((next & 0xC0) != 0x80) {
      ++*at;
      return kReplacement;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF) {
    ++*at;
    return kReplacement;
  }
  *at += length;
  return code;
}

}  // namespace

void append_utf8(std::wstring_view wide, std::string* out) {
  out->reserve(out->size() + wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    if (is_high_surrogate(unit) && i + 1 < wide.size() &&
        is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
      char32_t low = static_cast<char16_t>(wide[++i]);
      put_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else {
      put_utf8(unit, out);  // an unpaired surrogate as its own code point
    }
  }
}

std::string to_utf8(std::wstring_view wide) {
  std::string out;
  append_utf8(wide, &out);
  return out;
}

void append_utf16(std::string_view bytes, std::wstring* out) {
  out->reserve(out->size() + bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) put_utf16(next_code(bytes, &at), out);
}

std::wstring to_utf16(std::string_view bytes) {
  std::wstring out;
  append_utf16(bytes, &out);
  return out;
}

}  // namespace vek::win32
