// The characters of a name in UTF-8: the decoder against RFC 3629 (every
// length, overlong forms, surrogates, code points above U+10FFFF, cut and
// broken sequences), which characters are graphic, and their widths in
// terminal columns.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "table/table.h"

namespace vek {
namespace {

// UTF-8 written out by the textbook rule, independent of the decoder.
std::string encode(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

bool is_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

TEST(Characters, DecodesEachLength) {
  struct Case {
    std::string_view text;
    char32_t code;
    int length;
  };
  constexpr Case kCases[] = {
      {std::string_view("\0", 1), 0x00, 1},
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9", 0xE9, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},  // the last before the surrogates
      {"\xEE\x80\x80", 0xE000, 3},  // the first after them
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Only the first character is read.
      {"\xC3\xA9z", 0xE9, 2},
      {"ab", 0x61, 1},
  };
  for (const Case& c : kCases) {
    Utf8Character d = decode_character(c.text);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(static_cast<uint32_t>(d.code), static_cast<uint32_t>(c.code))
        << testing::PrintToString(std::string(c.text));
  }
}

TEST(Characters, RejectsWhatIsNotWellFormed) {
  constexpr std::string_view kMalformed[] = {
      "",
      "\x80",              // a continuation byte alone
      "\xBF",              //
      "\xC0\x80",          // overlong U+0000
      "\xC1\xBF",          // overlong U+007F
      "\xE0\x80\x80",      // overlong U+0000 in three bytes
      "\xE0\x9F\xBF",      // overlong U+07FF
      "\xF0\x80\x80\x80",  // overlong in four bytes
      "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
      "\xED\xA0\x80",      // U+D800
      "\xED\xBF\xBF",      // U+DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // would be above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFE",
      "\xFF",
      // Cut short, by the end or by a byte that does not continue.
      "\xC3",
      "\xE4\xB8",
      "\xF0\x9F\x98",
      "\xC3z",
      "\xE4z\xAD",
      "\xE4\xB8z",
      "\xF0\x9F\x98z",
      "\xC3\xC3\xA9",
  };
  for (std::string_view text : kMalformed)
    EXPECT_EQ(decode_character(text).length, 0) << testing::PrintToString(std::string(text));
  // Cut by the end of the text given, though the bytes after it would
  // continue the character: the decoder reads nothing beyond the text.
  constexpr std::string_view kWhole[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (std::string_view whole : kWhole)
    for (std::size_t cut = 1; cut < whole.size(); ++cut)
      EXPECT_EQ(decode_character(whole.substr(0, cut)).length, 0)
          << testing::PrintToString(std::string(whole)) << " cut to " << cut;
}

// Every scalar value that the textbook encoder writes reads back as itself,
// whole, also followed by more text.
TEST(Characters, DecodesEveryScalarValue) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (is_surrogate(code)) continue;
    std::string text = encode(code);
    Utf8Character d = decode_character(text + "\x80");
    ASSERT_EQ(d.length, static_cast<int>(text.size())) << std::hex << static_cast<uint32_t>(code);
    ASSERT_EQ(static_cast<uint32_t>(d.code), static_cast<uint32_t>(code))
        << std::hex << static_cast<uint32_t>(code);
  }
}

// Every lead byte against every second byte (the rest continuation bytes):
// accepted exactly where some scalar value's encoding begins so.
TEST(Characters, AcceptsExactlyTheEncodingsOfScalarValues) {
  std::set<std::pair<unsigned, unsigned>> starts;  // lead and second byte
  for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
    if (is_surrogate(code)) continue;
    std::string text = encode(code);
    starts.emplace(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
  }
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    for (unsigned second = 0; second < 0x100; ++second) {
      std::string text = {static_cast<char>(lead), static_cast<char>(second), '\x80', '\x80'};
      int length = decode_character(text).length;
      if (starts.count({lead, second}) != 0)
        EXPECT_GT(length, 1) << std::hex << lead << " " << second;
      else EXPECT_EQ(length, 0) << std::hex << lead << " " << second;
    }
  }
}

// Graphic and width, worked out from the Unicode data by hand.
TEST(Characters, GraphicAndWidth) {
  struct Case {
    char32_t code;
    bool graphic;
    int width;
    const char* what;
  };
  constexpr Case kCases[] = {
      {0x41, true, 1, "A"},
      {0x7E, true, 1, "~"},
      {0x00, false, 1, "NUL"},
      {0x09, false, 1, "tab"},
      {0x1B, false, 1, "escape"},
      {0x20, false, 1, "the space"},
      {0x7F, false, 1, "DEL"},
      {0x80, false, 1, "C1 first"},
      {0x9B, false, 1, "CSI"},
      {0x9F, false, 1, "C1 last"},
      {0xA0, true, 1, "no-break space"},
      {0xAD, true, 1, "soft hyphen, shown as a hyphen"},
      {0xC9, true, 1, "E acute"},
      {0xE9, true, 1, "e acute"},
      {0x15B, true, 1, "s acute"},
      {0x301, true, 0, "combining acute accent (Mn)"},
      {0x20DD, true, 0, "combining enclosing circle (Me)"},
      {0x3099, true, 0, "combining kana voiced mark: wide, but combining"},
      {0xFE0F, true, 0, "variation selector 16"},
      {0x1160, true, 0, "Hangul medial vowel filler"},
      {0x1100, true, 2, "Hangul initial consonant"},
      {0xAC00, true, 2, "Hangul syllable"},
      {0x3042, true, 2, "hiragana a"},
      {0x4E2D, true, 2, "CJK ideograph"},
      {0xFF21, true, 2, "fullwidth A"},
      {0xFF61, true, 1, "halfwidth ideographic full stop"},
      {0x20000, true, 2, "CJK extension B"},
      {0x2A6E0, true, 2, "unassigned, in the ideographs' plane"},
      {0x1F600, true, 2, "emoji"},
      {0x1F1E6, true, 1, "regional indicator"},
      {0x200B, true, 0, "zero-width space"},
      {0x200C, true, 0, "zero-width non-joiner"},
      {0x200D, true, 0, "zero-width joiner"},
      {0x2060, true, 0, "word joiner"},
      {0xFEFF, true, 0, "byte order mark"},
      {0x200E, false, 0, "left-to-right mark"},
      {0x200F, false, 0, "right-to-left mark"},
      {0x2028, false, 1, "line separator"},
      {0x2029, false, 1, "paragraph separator"},
      {0x202A, false, 0, "left-to-right embedding"},
      {0x202E, false, 0, "right-to-left override"},
      {0x202F, true, 1, "narrow no-break space"},
      {0x2066, false, 0, "left-to-right isolate"},
      {0x2069, false, 0, "pop directional isolate"},
      {0x206A, true, 0, "inhibit symmetric swapping (Cf)"},
      {0x0378, true, 1, "unassigned"},
      {0xE000, true, 1, "private use"},
      {0x10FFFF, true, 1, "the last code point"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(is_graphic_character(c.code), c.graphic) << c.what;
    EXPECT_EQ(character_width(c.code), c.width) << c.what;
  }
}

TEST(Characters, TextColumns) {
  struct Case {
    std::string_view text;
    std::size_t columns;
  };
  constexpr Case kCases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\x89"
       "cole",
       5},
      {"caf\xC3\xA9.txt", 8},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", 8},
      {"e\xCC\x81", 1},
      {"\xF0\x9F\x98\x80x", 3},
      {"a\tb", 3},  // a control counts one
      {"\xC2\x80", 1},
      {"\xC3", 1},  // a malformed byte: one replacement character
      {"\xFF\xFE", 2},
      {"\xE4\xB8", 2},
      {"\xED\xA0\x80", 3},
      {"a\xE2\x80\x8B"
       "b",
       2},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(text_columns(c.text), c.columns) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace vek
