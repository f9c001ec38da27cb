// Display names: the renderings of -b and -q, the executable suffixes, the
// marks of -F and -p, how they compose with the prefix and lower-casing,
// and the control bytes masked on a terminal.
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
  }
  void TearDown() override {
    options = {};
    listing.name_prefix.clear();
    listing.output_is_character_device = 0;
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

// On a terminal, every byte value from 0x01 to 0xFF in a name: 0x01-0x1F
// and 0x7F are written as "?" under no option, the renderings of -b and -q
// stay what they are, and the directory part of a file operand, which -b
// and -q do not render, is masked too. Off a terminal nothing is masked.
TEST_F(DisplayNameTest, MasksControlBytesOnATerminal) {
  SearchRecord found;
  std::string masked;
  for (unsigned byte = 1; byte < 256; ++byte) {
    auto c = static_cast<char>(byte);
    found.name.push_back(c);
    bool control = byte <= 0x1F || byte == 0x7F;
    masked.push_back(control ? '?' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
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
  listing.name_prefix = "D\x1B[2J\x7F/";
  found.name = "X\x07.EXE";
  EXPECT_EQ(display_name(found), "d?[2j?/x\\007.exe*");
  listing.output_is_character_device = 0;
  EXPECT_EQ(display_name(found), "d\x1B[2j\x7F/x\\007.exe*");

  std::string text = "\x01\x1F\x20\x7E\x7F\x80\x9B\xFF";
  mask_control_bytes(&text);
  EXPECT_EQ(text, "??\x20\x7E?\x80\x9B\xFF");
}

}  // namespace
}  // namespace vek
