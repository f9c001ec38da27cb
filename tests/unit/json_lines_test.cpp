// The pieces of the -j listing's lines: JSON strings, base64, RFC 3339
// stamps, the calendar beneath them, the joining of path components, and
// an entry's facts kept beside its display name. The whole lines are the
// golden cases' (tests/golden/json).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "base/records.h"
#include "output/output.h"
#include "support/test_support.h"
#include "table/table.h"

namespace vek {
namespace {

using test_support::set_options;

struct JsonCase {
  const char* what;
  std::string_view text;
  std::string_view json;
  bool valid;
};

// Each expected text is written by hand from RFC 8259 and the rules of
// output.h (lower-case hex, U+FFFD as EF BF BD).
const JsonCase kJsonCases[] = {
    {"empty", "", R"("")", true},
    {"plain", "Read Me.txt", R"("Read Me.txt")", true},
    {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", true},
    {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")", true},
    {"other C0 controls", std::string_view("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")",
     true},
    {"DEL", "\x7f", R"("\u007f")", true},
    {"C1 controls, first and last", "\xc2\x80\xc2\x9f", R"("\u0080\u009f")", true},
    {"after the C1 controls", "\xc2\xa0", "\"\xc2\xa0\"", true},
    {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")", true},
    {"other characters as they are", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
     "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\"", true},
    {"slash stays", "a/b", R"("a/b")", true},
    {"a Latin-1 byte", "caf\xe9", "\"caf\xef\xbf\xbd\"", false},
    {"an overlong form, two bytes", "\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\"", false},
    {"a surrogate, three bytes", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
    {"cut short at the end", "x\xe2\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\"", false},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"",
     false},
    {"FF, then a plain byte", "\xffz", "\"\xef\xbf\xbdz\"", false},
    {"a continuation byte alone", "\x80", "\"\xef\xbf\xbd\"", false},
};

TEST(JsonLines, StringsAreEscapedAsRfc8259SaysAndBadBytesBecomeReplacements) {
  for (const JsonCase& c : kJsonCases) {
    SCOPED_TRACE(c.what);
    std::string out = "x";  // appended to what is there
    EXPECT_EQ(append_json_string(&out, c.text), c.valid);
    std::string expected(1, 'x');
    expected.append(c.json);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonLines, Base64IsRfc4648WithPadding) {
  // The test vectors of RFC 4648, section 10, and every byte value.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {std::string_view("\0", 1), "AA=="},
  };
  for (const auto& [bytes, text] : cases) {
    std::string out;
    append_base64(&out, bytes);
    EXPECT_EQ(out, text) << bytes;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string out;
  append_base64(&out, all);
  ASSERT_EQ(out.size(), 344u);  // 256 bytes: 85 groups and one of a byte
  EXPECT_EQ(out.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(out.substr(out.size() - 8), "/P3+/w==");
}

struct StampCase {
  int64_t seconds;
  uint32_t nanoseconds;
  int32_t offset;
  std::string_view text;
};

// 1,700,000,000 s is 2023-11-14 22:13:20 UTC; 951,782,400 is 2000-02-29;
// -2,208,988,800 is 1900-01-01; 253,402,300,799 is 9999-12-31 23:59:59;
// 253,402,300,800 is 10000-01-01; -62,167,219,200 is 0000-01-01 and
// -62,198,755,200 is -0001-01-01 (days_from_civil's tests say why).
const StampCase kStampCases[] = {
    {0, 0, 0, "1970-01-01T00:00:00.000000000+00:00"},
    {0, 1, 0, "1970-01-01T00:00:00.000000001+00:00"},
    {-1, 999999999, 0, "1969-12-31T23:59:59.999999999+00:00"},
    {1700000000, 123456789, 0, "2023-11-14T22:13:20.123456789+00:00"},
    {1700000000, 0, 3600, "2023-11-14T23:13:20.000000000+01:00"},
    {1700000000, 0, -9000, "2023-11-14T19:43:20.000000000-02:30"},
    {1700000000, 0, 7200 + 3600 * 24, "2023-11-16T00:13:20.000000000+26:00"},
    // An offset with seconds (a zone's local mean time) is cut to whole
    // minutes, and the time shown is of the same instant.
    {-2208988800, 0, 1172, "1900-01-01T00:19:00.000000000+00:19"},
    {-2208988800, 0, -1172, "1899-12-31T23:41:00.000000000-00:19"},
    {951782400, 0, 0, "2000-02-29T00:00:00.000000000+00:00"},
    {253402300799, 999999999, 0, "9999-12-31T23:59:59.999999999+00:00"},
    {253402300800, 0, 0, "+10000-01-01T00:00:00.000000000+00:00"},
    {253402300799, 0, 3600, "+10000-01-01T00:59:59.000000000+01:00"},
    {-62167219200, 0, 0, "0000-01-01T00:00:00.000000000+00:00"},
    {-62167219201, 0, 0, "-0001-12-31T23:59:59.000000000+00:00"},
    {-62198755200, 0, 0, "-0001-01-01T00:00:00.000000000+00:00"},
};

TEST(JsonLines, StampsAreRfc3339WithNanosecondsAndTheOffset) {
  for (const StampCase& c : kStampCases) {
    std::string out;
    append_rfc3339(&out, ExactStamp{c.seconds, c.nanoseconds}, c.offset);
    EXPECT_EQ(out, c.text) << c.seconds << " offset " << c.offset;
  }
}

TEST(JsonLines, StampsFarAwayKeepAllTheirDigits) {
  // The largest stamps that 64 bits hold: about 292 billion years either
  // way. The year's digits are all there, and nothing overflows.
  std::string last;
  append_rfc3339(&last, ExactStamp{INT64_MAX, 999999999}, 0);
  EXPECT_EQ(last, "+292277026596-12-04T15:30:07.999999999+00:00");
  std::string first;
  append_rfc3339(&first, ExactStamp{INT64_MIN, 0}, 0);
  EXPECT_EQ(first, "-292277022657-01-27T08:29:52.000000000+00:00");
}

TEST(JsonLines, TheCalendarRoundTripsEveryDayOfTwelveThousandYears) {
  int64_t first = days_from_civil(-2000, 1, 1);
  int64_t last = days_from_civil(10000, 12, 31);
  CivilDate previous = civil_from_days(first - 1);
  for (int64_t days = first; days <= last; ++days) {
    CivilDate date = civil_from_days(days);
    ASSERT_EQ(days_from_civil(date.year, date.month, date.day), days);
    // The next day of the previous one.
    bool next_day =
        date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    bool next_month = date.day == 1 &&
                      ((date.year == previous.year && date.month == previous.month + 1) ||
                       (date.year == previous.year + 1 && date.month == 1 && previous.month == 12));
    ASSERT_TRUE(next_day || next_month) << days;
    previous = date;
  }
  // Leap years: 2000 and 2400 have a February 29, 1900 and 2100 not.
  EXPECT_EQ(civil_from_days(days_from_civil(2000, 2, 29)).day, 29);
  EXPECT_EQ(civil_from_days(days_from_civil(1900, 2, 29)).month, 3);
  EXPECT_EQ(civil_from_days(days_from_civil(2100, 2, 29)).month, 3);
  EXPECT_EQ(days_from_civil(2400, 3, 1) - days_from_civil(2400, 2, 28), 2);
}

TEST(JsonLines, PathComponentsJoinAsTheHostWritesThem) {
  // The in-memory platform writes paths as Linux does.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "x"}, {"src", "src/x"}, {"/", "/x"}, {"a/b/", "a/b/x"}, {"c:", "c:/x"}, {".", "./x"},
  };
  for (const auto& [path, joined] : cases) {
    std::string p(path);
    append_path_component(&p, "x");
    EXPECT_EQ(p, joined) << path;
  }
}

TEST(JsonLines, AnEntrysFactsRideInItsDisplayNamesBlock) {
  set_options("jF");
  listing.name_prefix = "sub/";
  listing.path_prefix = "Sub/";
  SearchRecord found;
  found.name = "Dir.EXE";
  found.attributes = kAttrDirectory | kAttrLink | kAttrHidden;
  found.exact_write = ExactStamp{-5, 7};
  found.exact_creation = ExactStamp{1700000000, 999999999};
  found.link_target = "../elsewhere";
  char* block = build_name_with_facts(found);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "sub/dir.exe/");  // the display name, as without -j
  FileEntry entry{};
  entry.name = block;
  EntryFacts facts = entry_facts(entry);
  EXPECT_EQ(facts.attributes, kAttrDirectory | kAttrLink | kAttrHidden);
  EXPECT_EQ(facts.name, "Dir.EXE");
  EXPECT_EQ(facts.target, "../elsewhere");
  EXPECT_EQ(facts.directory, "Sub/");
  EXPECT_EQ(facts.modified, (ExactStamp{-5, 7}));
  EXPECT_FALSE(facts.accessed.has_value());
  EXPECT_EQ(facts.created, (ExactStamp{1700000000, 999999999}));
  heap_release(block);

  // Not a link: no target kept, whatever the record holds.
  found.attributes = 0;
  found.link_target = "stale";
  listing.path_prefix.clear();
  block = build_name_with_facts(found);
  ASSERT_NE(block, nullptr);
  entry.name = block;
  facts = entry_facts(entry);
  EXPECT_EQ(facts.target, "");
  EXPECT_EQ(facts.directory, "");
  heap_release(block);

  // In a directory's group a name that its display name begins with is
  // kept once, in the display name; any other in the facts. Either way it
  // reads back as found, whatever the marks and the case.
  listing.name_prefix.clear();
  for (const char* name : {"lower.exe", "Upper.exe"}) {
    found.name = name;
    block = build_name_with_facts(found);
    ASSERT_NE(block, nullptr);
    entry.name = block;
    std::string_view read = entry_facts(entry).name;
    EXPECT_EQ(read, name);
    EXPECT_EQ(read.data() == block, name[0] == 'l') << name;
    heap_release(block);
  }
  options = {};
}

TEST(JsonLines, TheListingAsksForEverythingItWrites) {
  set_options("j");
  auto fields = static_cast<unsigned>(search_fields_needed());
  for (unsigned bit : {kSearchFieldsAttributes, kSearchFieldsSizes, kSearchFieldsStored,
                       kSearchFieldsExactStamps, kSearchFieldsLinkTarget})
    EXPECT_NE(fields & bit, 0u) << bit;
  // The packed stamps order -t alone.
  EXPECT_EQ(fields & kSearchFieldsStamps, 0u);
  set_options("jtc");
  EXPECT_EQ(static_cast<unsigned>(search_fields_needed()) & kSearchFieldsStamps,
            static_cast<unsigned>(kSearchFieldsCreationStamp));
  // The text listing asks for neither of -j's own.
  set_options("l");
  EXPECT_EQ(static_cast<unsigned>(search_fields_needed()) &
                (kSearchFieldsExactStamps | kSearchFieldsLinkTarget),
            0u);
  options = {};
}

}  // namespace
}  // namespace vek
