// Display names: their composition (build_display_name), and its
// option-dependent steps, the rendering of bytes outside 0x21-0x7E under -b
// or -q (of the characters that are not graphic, where names are UTF-8),
// the control bytes masked on a terminal, and the marks of -F and -p.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/records.h"
#include "base/text.h"
#include "table/table.h"

namespace vek {
namespace {

bool is_graphic(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

constexpr std::string_view kExecutableSuffixes[] = {".com", ".exe", ".cmd", ".bat", ".ksh", ".csh"};

}  // namespace

const std::string& compose_display_name(const SearchRecord& found, std::string_view prefix) {
  // Reused from one composition to the next, so that composing allocates
  // nothing but the final copy once the buffer has grown; one for each
  // thread that composes groups.
  static thread_local std::string buffer;
  buffer.assign(prefix);
  if (options.opt_b || options.opt_q) buffer.append(render_name(found.name));
  else buffer.append(found.name);
  lower_case(&buffer);
  // Whatever -b and -q say, a name with an escape sequence must not reach a
  // terminal as one. Masked here, so that the order and the widths are
  // those of the name as written.
  if (listing.output_is_character_device) mask_control_bytes(&buffer);
  append_marks(&buffer, found.attributes);
  return buffer;
}

char* build_display_name(const SearchRecord& found) {
  return build_display_name(found, listing.name_prefix);
}

char* build_display_name(const SearchRecord& found, std::string_view prefix) {
  const std::string& buffer = compose_display_name(found, prefix);
  auto* copy = static_cast<char*>(heap_allocate(buffer.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, buffer.c_str(), buffer.size() + 1);
  return copy;
}

namespace {

// The rendering of one non-graphic byte: "\ddd" under -b, which wins over
// -q, else "?".
void render_byte(unsigned char byte, std::string* rendering) {
  if (options.opt_b) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\%03o", byte);
    rendering->append(escape, 4);
  } else {
    rendering->push_back('?');
  }
}

// Names in UTF-8: a graphic character is copied whole; the bytes of any
// other character, and a malformed byte, are rendered one by one. ASCII, the
// bulk of most names, is taken byte by byte as in the C locale.
void render_utf8(std::string_view name, std::string* rendering) {
  std::size_t i = 0;
  while (i < name.size()) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (is_graphic(byte)) rendering->push_back(static_cast<char>(byte));
      else render_byte(byte, rendering);
      ++i;
      continue;
    }
    Utf8Character c = decode_character(name.substr(i));
    std::size_t length = c.length == 0 ? 1 : static_cast<std::size_t>(c.length);
    if (c.length != 0 && is_graphic_character(c.code)) rendering->append(name.substr(i, length));
    else
      for (std::size_t k = i; k < i + length; ++k)
        render_byte(static_cast<unsigned char>(name[k]), rendering);
    i += length;
  }
}

bool is_c0_control(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }
bool is_c1_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

}  // namespace

std::string_view render_name(std::string_view name) {
  if (!options.opt_b && !options.opt_q) return name;
  // Shared by every call on a thread; a rendering is valid until the next
  // one there.
  static thread_local std::string rendering;
  rendering.clear();
  if (listing.locale_is_utf8) {
    render_utf8(name, &rendering);
    return rendering;
  }
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (is_graphic(byte)) rendering.push_back(c);
    else render_byte(byte, &rendering);
  }
  return rendering;
}

namespace {

// Names in UTF-8, once the C0 controls are masked: the bytes of a
// well-formed U+0080-U+009F, and a byte 0x80-0x9F of no well-formed
// character; never a byte of another one. Out of line: most names hold no
// byte 0x80-0x9F and never come here.
[[gnu::noinline]] void mask_utf8_c1_controls(std::string* text) {
  std::string& t = *text;
  std::size_t i = 0;
  while (i < t.size()) {
    auto byte = static_cast<unsigned char>(t[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    Utf8Character c = decode_character(std::string_view(t).substr(i));
    if (c.length == 0) {  // a malformed byte: a C1 control to a terminal that honours them
      if (is_c1_byte(byte)) t[i] = '?';
      ++i;
      continue;
    }
    auto length = static_cast<std::size_t>(c.length);
    if (c.code >= 0x80 && c.code <= 0x9F) t.replace(i, length, length, '?');
    i += length;
  }
}

}  // namespace

// Every byte is written back, so that the loops need no branch and the
// compiler vectorises them. A C0 control or DEL is never part of a UTF-8
// sequence, so it is masked alike in both locales.
void mask_control_bytes(std::string* text) {
  if (!listing.locale_is_utf8) {
    // DEL and the C1 bytes are one run, 0x7F-0x9F.
    for (char& c : *text) {
      auto byte = static_cast<unsigned char>(c);
      bool control = static_cast<unsigned char>(byte - 0x01) < 0x1F ||
                     static_cast<unsigned char>(byte - 0x7F) < 0x21;
      c = control ? '?' : c;
    }
    return;
  }
  bool c1_byte_seen = false;
  for (char& c : *text) {
    auto byte = static_cast<unsigned char>(c);
    c1_byte_seen |= is_c1_byte(byte);
    c = is_c0_control(byte) ? '?' : c;
  }
  if (c1_byte_seen) mask_utf8_c1_controls(text);
}

bool is_executable_name(std::string_view text) {
  if (text.size() < 4) return false;
  std::string_view tail = text.substr(text.size() - 4);
  for (std::string_view suffix : kExecutableSuffixes)
    if (tail == suffix) return true;
  return false;
}

// The "/" comes first, so a directory never gets a "*" as well.
void append_marks(std::string* buffer, uint16_t attributes) {
  if ((options.opt_F || options.opt_p) && (attributes & kAttrDirectory)) buffer->push_back('/');
  if (options.opt_F && is_executable_name(*buffer)) buffer->push_back('*');
}

}  // namespace vek
