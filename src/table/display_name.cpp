// Display names: their composition (build_display_name), and its
// option-dependent steps, the rendering of bytes outside 0x21-0x7E under -b
// or -q, the control bytes masked on a terminal, and the marks of -F and -p.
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

char* build_display_name(const SearchRecord& found) {
  // Reused from one composition to the next, so that composing allocates
  // nothing but the final copy once the buffer has grown.
  static std::string buffer;
  buffer.assign(listing.name_prefix);
  if (options.opt_b || options.opt_q) buffer.append(render_name(found.name));
  else buffer.append(found.name);
  lower_case(&buffer);
  // Whatever -b and -q say, a name with an escape sequence must not reach a
  // terminal as one. Masked here, so that the order and the widths are
  // those of the name as written.
  if (listing.output_is_character_device) mask_control_bytes(&buffer);
  append_marks(&buffer, found.attributes);
  auto* copy = static_cast<char*>(heap_allocate(buffer.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, buffer.c_str(), buffer.size() + 1);
  return copy;
}

std::string_view render_name(std::string_view name) {
  if (!options.opt_b && !options.opt_q) return name;
  // Shared by every call; a rendering is valid until the next one.
  static std::string rendering;
  rendering.clear();
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (is_graphic(byte)) {
      rendering.push_back(c);
    } else if (options.opt_b) {  // -b wins over -q
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      rendering.append(escape, 4);
    } else {
      rendering.push_back('?');
    }
  }
  return rendering;
}

void mask_control_bytes(std::string* text) {
  for (char& c : *text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) c = '?';
  }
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
