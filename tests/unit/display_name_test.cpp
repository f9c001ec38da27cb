// Display names: the renderings of -b and -q, the executable suffixes, the
// marks of -F and -p, how they compose with the prefix and lower-casing,
// and the control bytes masked on a terminal; each where names are bytes
// and where they are UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/records.h"
#include "support/test_support.h"
#include "table/table.h"

namespace vek {
namespace {

using test_support::set_options;

class DisplayNameTest : public testing::Test {
 protected:
  void SetUp() override {
    options = {};
    listing.name_prefix.clear();
    listing.output_is_character_device = 0;
    listing.locale_is_utf8 = 0;
  }
  void TearDown() override {
    options = {};
    listing.name_prefix.clear();
    listing.output_is_character_device = 0;
    listing.locale_is_utf8 = 0;
  }
};

// A backslash and the byte's value in three octal digits.
std::string octal_escape(unsigned byte) {
  return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
          static_cast<char>('0' + (byte & 7))};
}

// One row for every class of byte, worked out by hand.
struct ByteCase {
  unsigned byte;
  const char* under_b;
  const char* under_q;
};

constexpr ByteCase kByteCases[] = {
    {0x00, "\\000", "?"}, {0x01, "\\001", "?"}, {0x09, "\\011", "?"}, {0x0A, "\\012", "?"},
    {0x1F, "\\037", "?"}, {0x20, "\\040", "?"}, {0x21, "!", "!"},     {0x41, "A", "A"},
    {0x5C, "\\", "\\"},   {0x7E, "~", "~"},     {0x7F, "\\177", "?"}, {0x80, "\\200", "?"},
    {0xA0, "\\240", "?"}, {0xE9, "\\351", "?"}, {0xFF, "\\377", "?"},
};

TEST_F(DisplayNameTest, RendersEachClassOfByte) {
  for (const ByteCase& c : kByteCases) {
    std::string name = std::string("x").append(1, static_cast<char>(c.byte)).append("y");
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << c.byte);
    set_options("");
    EXPECT_EQ(render_name(name), name);
    set_options("q");
    EXPECT_EQ(render_name(name), std::string("x") + c.under_q + "y");
    set_options("b");
    EXPECT_EQ(render_name(name), std::string("x") + c.under_b + "y");
    set_options("bq");  // -b wins
    EXPECT_EQ(render_name(name), std::string("x") + c.under_b + "y");
  }
}

// Every one of the 256 byte values: graphic bytes (0x21-0x7E) are copied,
// every other one becomes "\ddd" under -b and "?" under -q alone.
TEST_F(DisplayNameTest, RendersAllByteValues) {
  std::string all;
  std::string all_b;
  std::string all_q;
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    bool graphic = byte >= 0x21 && byte <= 0x7E;
    all += one;
    all_b += graphic ? one : octal_escape(byte);
    all_q += graphic ? one : "?";
  }
  ASSERT_EQ(all_b.size(), 94u + 162u * 4u);
  set_options("");
  EXPECT_EQ(render_name(all), all);
  set_options("b");
  EXPECT_EQ(render_name(all), all_b);
  set_options("q");
  EXPECT_EQ(render_name(all), all_q);
  set_options("qb");
  EXPECT_EQ(render_name(all), all_b);
}

TEST_F(DisplayNameTest, RendersALongNameWhole) {
  set_options("b");
  std::string name(255, ' ');
  std::string expected;
  for (int i = 0; i < 255; ++i) expected += "\\040";
  EXPECT_EQ(render_name(name).size(), 1020u);
  EXPECT_EQ(render_name(name), expected);
}

TEST_F(DisplayNameTest, RecognisesExecutableSuffixes) {
  struct Case {
    const char* text;
    bool executable;
  };
  constexpr Case kCases[] = {
      {"a.com", true},   {"setup.exe", true},  {"run.cmd", true}, {"go.bat", true},
      {"x.ksh", true},   {"y.csh", true},      {".exe", true},    {".com", true},
      {"z.sh", false},   {"exe", false},       {"ex", false},     {"e", false},
      {"", false},       {"a.EXE", false},     {"a.Exe", false},  {"aexe", false},
      {"a.exe/", false}, {"a.exe.txt", false}, {"a.exe ", false}, {"src/a.bat", true},
      {"a.cmdx", false}, {"a.bat*", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_executable_name(c.text), c.executable) << c.text;
}

TEST_F(DisplayNameTest, AppendsMarks) {
  struct Case {
    const char* buffer;
    uint16_t attributes;
    const char* flags;
    const char* expected;
  };
  constexpr Case kCases[] = {
      {"bin", kAttrDirectory, "", "bin"},
      {"bin", kAttrDirectory, "F", "bin/"},
      {"bin", kAttrDirectory, "p", "bin/"},
      {"bin", kAttrDirectory, "Fp", "bin/"},
      {"setup.exe", 0, "", "setup.exe"},
      {"setup.exe", 0, "F", "setup.exe*"},
      {"setup.exe", 0, "p", "setup.exe"},
      {"setup.exe", 0, "Fp", "setup.exe*"},
      // A directory that got its "/" never also gets "*".
      {"demo.exe", kAttrDirectory, "F", "demo.exe/"},
      {"demo.exe", kAttrDirectory, "p", "demo.exe/"},
      {"readme", 0, "Fp", "readme"},
      // Only the directory bit counts, not the other bits.
      {"file", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, "Fp", "file"},
      {"dev", kAttrDevice, "F", "dev"},
      {"a.com", kAttrLink, "F", "a.com*"},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    std::string buffer = c.buffer;
    append_marks(&buffer, c.attributes);
    EXPECT_EQ(buffer, c.expected) << c.buffer << " -" << c.flags;
  }
}

// The whole composition: prefix, found name or its rendering, lower-casing,
// then the marks, which see the lower-cased name.
TEST_F(DisplayNameTest, ComposesDisplayNames) {
  struct Case {
    const char* prefix;
    std::string_view name;
    uint16_t attributes;
    const char* flags;
    std::string_view expected;
  };
  constexpr Case kCases[] = {
      {"", "README.TXT", 0, "", "readme.txt"},
      {"src/", "MAIN.C", 0, "", "src/main.c"},
      {"a:\\x/", "Y.C", 0, "", "a:\\x/y.c"},
      {"", "BIN", kAttrDirectory, "F", "bin/"},
      {"", "BIN", kAttrDirectory, "p", "bin/"},
      {"", "BIN", kAttrDirectory, "", "bin"},
      {"", "SETUP.EXE", 0, "F", "setup.exe*"},
      {"", "SETUP.EXE", 0, "p", "setup.exe"},
      {"", "DEMO.EXE", kAttrDirectory, "F", "demo.exe/"},
      {"", "Run.Cmd", 0, "F", "run.cmd*"},
      {"", "GO.BAT", 0, "F", "go.bat*"},
      {"", "X.KSH", 0, "F", "x.ksh*"},
      {"", "Y.CSH", 0, "F", "y.csh*"},
      {"", "A.COM", 0, "F", "a.com*"},
      {"", "Z.SH", 0, "F", "z.sh"},
      {"", "COM", 0, "F", "com"},
      {"", "my file", 0, "", "my file"},
      {"", "my file", 0, "q", "my?file"},
      {"", "my file", 0, "b", "my\\040file"},
      {"", "my file", 0, "bq", "my\\040file"},
      {"", "TAB\tX", 0, "b", "tab\\011x"},
      {"", "DEL\x7F", 0, "b", "del\\177"},
      {"", "CAF\xC9", 0, "b", "caf\\311"},
      {"", "TAB\tX", 0, "q", "tab?x"},
      {"", "DEL\x7F", 0, "q", "del?"},
      {"", "CAF\xC9", 0, "q", "caf?"},
      {"", "TAB\tX", 0, "", "tab\tx"},
      {"", "CAF\xC9", 0, "", "caf\xC9"},
      // The octal escapes and "?" pass the lower-casing unchanged; a
      // rendered name can still be executable.
      {"", "A B.EXE", 0, "bF", "a\\040b.exe*"},
      {"DIR/", "A B", kAttrDirectory, "qF", "dir/a?b/"},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    listing.name_prefix = c.prefix;
    SearchRecord found;
    found.name = std::string(c.name);
    found.attributes = c.attributes;
    char* name = build_display_name(found);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), c.expected) << c.prefix << c.name << " -" << c.flags;
    heap_release(name);
  }
}

std::string display_name(const SearchRecord& found) {
  char* name = build_display_name(found);
  EXPECT_NE(name, nullptr);
  std::string text = name == nullptr ? "" : name;
  heap_release(name);
  return text;
}

// On a terminal, every byte value from 0x01 to 0xFF in a name: the C0
// controls 0x01-0x1F, 0x7F and the C1 bytes 0x80-0x9F are written as "?"
// under no option, the renderings of -b and -q stay what they are, and the
// directory part of a file operand, which -b and -q do not render, is
// masked too. Off a terminal nothing is masked. A byte alone is never a
// well-formed character above 0x7F, so both locales agree here.
TEST_F(DisplayNameTest, MasksControlBytesOnATerminal) {
  for (uint8_t utf8 : {0, 1}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "bytes");
    listing.locale_is_utf8 = utf8;
    SearchRecord found;
    std::string masked;
    for (unsigned byte = 1; byte < 256; ++byte) {
      auto c = static_cast<char>(byte);
      found.name.push_back(c);
      bool control = byte <= 0x1F || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
      masked.push_back(control ? '?' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    }
    listing.name_prefix.clear();
    listing.output_is_character_device = 1;
    set_options("");
    EXPECT_EQ(display_name(found), masked);
    for (const char* flags : {"b", "q"}) {
      set_options(flags);
      listing.output_is_character_device = 0;
      std::string rendered = display_name(found);
      listing.output_is_character_device = 1;
      EXPECT_EQ(display_name(found), rendered) << "-" << flags;
    }
    set_options("bF");
    listing.name_prefix = "D\x1B[2J\x7F\x9B/";
    found.name = "X\x07.EXE";
    EXPECT_EQ(display_name(found), "d?[2j?\?/x\\007.exe*");
    listing.output_is_character_device = 0;
    EXPECT_EQ(display_name(found), "d\x1B[2j\x7F\x9B/x\\007.exe*");
  }
}

// Each of the 256 single bytes, masked alone, in both locales.
TEST_F(DisplayNameTest, MasksEverySingleByte) {
  for (uint8_t utf8 : {0, 1}) {
    listing.locale_is_utf8 = utf8;
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::string text(1, static_cast<char>(byte));
      bool control =
          (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
      mask_control_bytes(&text);
      EXPECT_EQ(text, control ? "?" : std::string(1, static_cast<char>(byte)))
          << "byte 0x" << std::hex << byte << (utf8 ? " UTF-8" : " bytes");
    }
  }
}

// The C1 controls in UTF-8 (U+0080-U+009F, C2 80 to C2 9F): where names are
// UTF-8, each of their two bytes is masked, and no byte of any other
// well-formed character (é is C3 A9, ś C5 9B, U+201B E2 80 9B); where names
// are bytes, every byte 0x80-0x9F is, whatever it belongs to.
TEST_F(DisplayNameTest, MasksTheC1ControlsAsCharactersWhereNamesAreUtf8) {
  struct Case {
    std::string_view text;
    std::string_view utf8;
    std::string_view bytes;
  };
  constexpr Case kCases[] = {
      {"\xC2\x80", "??", "\xC2?"},
      {"\xC2\x9B"
       "2J",
       "??2J", "\xC2?2J"},
      {"\xC2\x9F", "??", "\xC2?"},
      {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},  // U+00A0, no control
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC5\x9B"
       "ciana",
       "\xC5\x9B"
       "ciana",
       "\xC5?ciana"},
      {"\xE2\x80\x9B", "\xE2\x80\x9B", "\xE2??"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0???"},
      // Malformed: a byte 0x80-0x9F that belongs to no well-formed
      // character is masked alone; the others stay.
      {"\xE2\x9B", "\xE2?", "\xE2?"},
      {"\x9B"
       "2J",
       "?2J", "?2J"},
      {"\xC2\xC2\x80", "\xC2??", "\xC2\xC2?"},
      {"\xC0\x80", "\xC0?", "\xC0?"},              // overlong U+0000
      {"\xED\xA0\x80", "\xED\xA0?", "\xED\xA0?"},  // a surrogate
      {"\xC2", "\xC2", "\xC2"},
      {"a\x1B"
       "b\x7F",
       "a?b?", "a?b?"},
  };
  for (const Case& c : kCases) {
    for (uint8_t utf8 : {0, 1}) {
      listing.locale_is_utf8 = utf8;
      std::string text(c.text);
      mask_control_bytes(&text);
      EXPECT_EQ(text, utf8 ? c.utf8 : c.bytes)
          << testing::PrintToString(std::string(c.text)) << (utf8 ? " UTF-8" : " bytes");
    }
  }
}

// -q and -b where names are UTF-8 copy every graphic character whole and
// render every byte of the others, and each malformed byte, as where names
// are bytes; where names are bytes nothing changes.
TEST_F(DisplayNameTest, RendersUtf8NamesByCharacter) {
  struct Case {
    std::string_view name;
    std::string_view utf8_q;
    std::string_view utf8_b;
    std::string_view bytes_q;
    std::string_view bytes_b;
  };
  constexpr Case kCases[] = {
      {"\xC3\x89"
       "cole",
       "\xC3\x89"
       "cole",
       "\xC3\x89"
       "cole",
       "??cole", "\\303\\211cole"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "caf??.txt", "caf\\303\\251.txt"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "\xE4\xB8\xAD", "???", "\\344\\270\\255"},
      {"e\xCC\x81", "e\xCC\x81", "e\xCC\x81", "e??", "e\\314\\201"},  // a combining accent
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "????", "\\360\\237\\230\\200"},
      // Not graphic: U+0080, U+009B, the right-to-left override, the
      // paragraph separator, U+2066; the space, a tab, DEL.
      {"\xC2\x80", "??", "\\302\\200", "??", "\\302\\200"},
      {"\xC2\x9B", "??", "\\302\\233", "??", "\\302\\233"},
      {"a\xE2\x80\xAE"
       "b",
       "a???b", "a\\342\\200\\256b", "a???b", "a\\342\\200\\256b"},
      {"\xE2\x80\xA9", "???", "\\342\\200\\251", "???", "\\342\\200\\251"},
      {"\xE2\x81\xA6", "???", "\\342\\201\\246", "???", "\\342\\201\\246"},
      {"a b\tc\x7F", "a?b?c?", "a\\040b\\011c\\177", "a?b?c?", "a\\040b\\011c\\177"},
      // Malformed: a cut sequence, a lone continuation byte, an overlong
      // "/", a surrogate, a byte that never begins a character: each byte
      // alone; what follows is read afresh.
      {"\xC3"
       "x",
       "?x", "\\303x", "?x", "\\303x"},
      {"\xE4\xB8"
       "\xC3\xA9",
       "??\xC3\xA9", "\\344\\270\xC3\xA9", "????", "\\344\\270\\303\\251"},
      {"\xA9", "?", "\\251", "?", "\\251"},
      {"\xC0\xAF", "??", "\\300\\257", "??", "\\300\\257"},
      {"\xED\xA0\x80", "???", "\\355\\240\\200", "???", "\\355\\240\\200"},
      {"\xFF", "?", "\\377", "?", "\\377"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    listing.locale_is_utf8 = 1;
    set_options("q");
    EXPECT_EQ(render_name(c.name), c.utf8_q);
    set_options("b");
    EXPECT_EQ(render_name(c.name), c.utf8_b);
    set_options("bq");
    EXPECT_EQ(render_name(c.name), c.utf8_b);
    set_options("");
    EXPECT_EQ(render_name(c.name), c.name);
    listing.locale_is_utf8 = 0;
    set_options("q");
    EXPECT_EQ(render_name(c.name), c.bytes_q);
    set_options("b");
    EXPECT_EQ(render_name(c.name), c.bytes_b);
    set_options("");
    EXPECT_EQ(render_name(c.name), c.name);
  }
}

// The whole composition where names are UTF-8, on a terminal: lower-casing
// leaves every byte but A-Z, so an accented capital stays; the prefix, which
// -q does not render, is masked.
TEST_F(DisplayNameTest, ComposesUtf8DisplayNames) {
  listing.locale_is_utf8 = 1;
  listing.output_is_character_device = 1;
  SearchRecord found;
  found.name =
      "\xC3\x89"
      "COLE";
  set_options("lq");
  EXPECT_EQ(display_name(found),
            "\xC3\x89"
            "cole");
  set_options("b");
  EXPECT_EQ(display_name(found),
            "\xC3\x89"
            "cole");
  listing.name_prefix = "\xC3\x89T\xC3\xA9\xC2\x9B/";
  found.name = "\xC2\x85X";
  set_options("q");
  EXPECT_EQ(display_name(found), "\xC3\x89t\xC3\xA9?\?/??x");
  listing.output_is_character_device = 0;
  EXPECT_EQ(display_name(found), "\xC3\x89t\xC3\xA9\xC2\x9B/??x");
}

}  // namespace
}  // namespace vek
