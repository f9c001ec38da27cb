// Characters of a name in UTF-8: one well-formed character decoded, whether
// a terminal shows it as a graphic character, and in how many columns. Pure
// functions over the bytes given; which names are UTF-8 is the locale's
// business (ListingState::locale_is_utf8).
#include <algorithm>
#include <span>

#include "table/character_tables.h"
#include "table/table.h"

namespace vek {
namespace {

using character_tables::CodeRange;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool in_ranges(std::span<const CodeRange> ranges, char32_t code) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                [](char32_t c, const CodeRange& r) { return c < r.first; });
  return after != ranges.begin() && code <= (after - 1)->last;
}

}  // namespace

// RFC 3629: a lead byte C2-DF takes one continuation byte, E0-EF two and
// F0-F4 three; the second byte's range shuts out the overlong forms (after
// E0 and F0), the surrogates U+D800-U+DFFF (after ED) and everything above
// U+10FFFF (after F4). C0, C1 and F5-FF never lead.
Utf8Character decode_character(std::string_view text) {
  if (text.empty()) return {0, 0};
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  int length;
  char32_t code;
  unsigned char low = 0x80;  // the second byte's bounds
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  if (text.size() < static_cast<std::size_t>(length)) return {0, 0};
  auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return {0, 0};
  code = (code << 6) | (second & 0x3F);
  for (int i = 2; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (!is_continuation(byte)) return {0, 0};
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, length};
}

// The space stays non-graphic, as it is among the bytes; the marks that
// reorder text (left-to-right and right-to-left marks, embeddings,
// overrides, isolates) or break it into lines and paragraphs would make a
// name read as another.
bool is_graphic_character(char32_t code) {
  if (code <= 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  if (code < 0x2000) return true;
  if (code == 0x200E || code == 0x200F) return false;
  if (code >= 0x2028 && code <= 0x202E) return false;  // line, paragraph, embeddings
  if (code >= 0x2066 && code <= 0x2069) return false;  // isolates
  return true;
}

int character_width(char32_t code) {
  if (code < 0x0300) return 1;  // no combining mark or wide character below
  if (in_ranges(character_tables::kZeroWidth, code)) return 0;
  if (in_ranges(character_tables::kDoubleWidth, code)) return 2;
  return 1;
}

std::size_t text_columns(std::string_view text) {
  std::size_t columns = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++columns;
      ++i;
      continue;
    }
    Utf8Character c = decode_character(text.substr(i));
    if (c.length == 0) {  // one bad byte: a terminal shows one replacement character
      ++columns;
      ++i;
      continue;
    }
    columns += static_cast<std::size_t>(character_width(c.code));
    i += static_cast<std::size_t>(c.length);
  }
  return columns;
}

}  // namespace vek
