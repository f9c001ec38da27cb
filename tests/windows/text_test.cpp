// Text between UTF-16 and UTF-8: every name the system can hold converts to
// bytes and back exactly, unpaired surrogates included; bytes that are no
// UTF-8 become U+FFFD.
#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vek::win32 {
namespace {

struct Pair {
  std::wstring wide;
  std::string bytes;
};

TEST(Text, EachLengthOfSequenceBothWays) {
  const Pair pairs[] = {
      {L"", ""},
      {L"plain.txt", "plain.txt"},
      {L"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},        // two bytes each
      {L"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},  // three
      {L"\U0001F600.png", "\xF0\x9F\x98\x80.png"},    // a surrogate pair: four
      {L"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const Pair& pair : pairs) {
    EXPECT_EQ(to_utf8(pair.wide), pair.bytes);
    EXPECT_EQ(to_utf16(pair.bytes), pair.wide);
  }
}

TEST(Text, UnpairedSurrogatesComeBackAsTheyWere) {
  const std::wstring names[] = {
      std::wstring(1, wchar_t(0xD800)) + L"x",  // a high one, then no low one
      L"x" + std::wstring(1, wchar_t(0xDC00)),  // a low one alone
      std::wstring{wchar_t(0xDBFF), wchar_t(0xDBFF), wchar_t(0xDFFF)},  // high, then a pair
      std::wstring{wchar_t(0xDFFF), wchar_t(0xD800)},                   // low before high
  };
  for (const std::wstring& name : names) EXPECT_EQ(to_utf16(to_utf8(name)), name);
  EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0xD800))), "\xED\xA0\x80");
  EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}), "\xF4\x8F\xBF\xBF");
}

TEST(Text, BytesThatAreNoUtf8BecomeOneReplacementEach) {
  const std::wstring r(1, wchar_t(0xFFFD));
  const Pair pairs[] = {
      {L"-l" + r, "-l\xE9"},  // a lead byte without its follower
      {r + r + L"a",
       "\xC3\xC3"
       "a"},                // leads cut short
      {r + r, "\xC0\xAF"},  // an overlong "/"
      {r + r + r + L"x",
       "\xE0\x80\xAF"
       "x"},                                // an overlong three-byte form
      {r + r + r + r, "\xF4\x90\x80\x80"},  // beyond U+10FFFF
      {r + L"a",
       "\x80"
       "a"},                                // a follower alone
      {L"a" + r + r + r, "a\xF0\x9F\x98"},  // a four-byte form cut at the end
  };
  for (const Pair& pair : pairs) EXPECT_EQ(to_utf16(pair.bytes), pair.wide) << pair.bytes;
}

}  // namespace
}  // namespace vek::win32
