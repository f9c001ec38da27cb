// The rules that every implementation of the platform layer shares: search
// paths, name matching, packed stamps, stored DOS attributes and the
// argument text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/common/argument_text.h"
#include "platform/common/name_matching.h"
#include "platform/common/search_path.h"
#include "platform/posix/dos_attributes.h"
#include "platform/posix/stamps.h"
#include "platform_test_support.h"

namespace vek::host {
namespace {

using vek::testing::from_hex;
using vek::testing::utc_seconds;

// --- Search paths ---

struct PathCase {
  const char* path;
  bool on_this_drive;
  bool absolute;
  std::vector<std::string> directories;
  const char* last;
  bool names_directory;
};

TEST(SearchPath, TakesDrivesSeparatorsAndComponentsApart) {
  const PathCase cases[] = {
      {"src", true, false, {}, "src", false},
      {"src/*.*", true, false, {"src"}, "*.*", false},
      {"SRC\\Sub\\x.c", true, false, {"SRC", "Sub"}, "x.c", false},
      {"a//b\\\\c", true, false, {"a", "b"}, "c", false},
      {"/", true, true, {}, "", true},
      {"\\", true, true, {}, "", true},
      {"c:\\", true, true, {}, "", true},
      {"C:/home/ann", true, true, {"home"}, "ann", false},
      {"c:", true, false, {}, "", false},
      {"c:foo", true, false, {}, "foo", false},
      {"c:./*.*", true, false, {"."}, "*.*", false},
      {"src/", true, false, {}, "src", true},
      {"SRC\\", true, false, {}, "SRC", true},
      {"./", true, false, {}, ".", true},
      {"d:\\x", false, true, {}, "x", false},
      {"Z:", false, false, {}, "", false},
      {"1:x", true, false, {}, "1:x", false},
      {"", true, false, {}, "", false},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    SearchPath p = parse_search_path(c.path);
    EXPECT_EQ(p.on_this_drive, c.on_this_drive);
    EXPECT_EQ(p.absolute, c.absolute);
    EXPECT_EQ(std::vector<std::string>(p.directories.begin(), p.directories.end()), c.directories);
    EXPECT_EQ(p.last, c.last);
    EXPECT_EQ(p.names_directory, c.names_directory);
  }
}

// The names of a found path stand between NUL bytes: there only "/"
// separates, and "\", "*" and "?" are bytes of the name, which is never a
// pattern; around them, and in what follows, the path reads as ever.
TEST(SearchPath, FoundNamesAreTakenAsTheyStand) {
  using namespace std::string_literals;
  struct Case {
    std::string path;
    bool absolute;
    std::vector<std::string> directories;
    std::string last;
    bool names_directory;
    bool last_found;
    bool scans;
  };
  const Case cases[] = {
      {"\0q\\r\0"s, false, {}, "q\\r", false, true, false},
      {"\0a*b\0"s, false, {}, "a*b", false, true, false},
      {"\0a*b\0/*.*"s, false, {"a*b"}, "*.*", false, false, true},
      {"src\\\0a\\b\0/\0x?.c\0"s, false, {"src", "a\\b"}, "x?.c", false, true, false},
      {"/w/\0d\\\0/\0e\0/*"s, true, {"w", "d\\", "e"}, "*", false, false, true},
      {"c:\0x:notes\0"s, false, {}, "x:notes", false, true, false},
      {"\0dir\0/"s, false, {}, "dir", true, true, false},
      {"\0a\\\0"s, false, {}, "a\\", false, true, false},
      {"a*b"s, false, {}, "a*b", false, false, true},
      {"q\\r"s, false, {"q"}, "r", false, false, false},
  };
  for (const Case& c : cases) {
    std::string shown = c.path;
    for (char& ch : shown)
      if (ch == '\0') ch = '|';
    SCOPED_TRACE(shown);
    SearchPath p = parse_search_path(c.path);
    EXPECT_TRUE(p.on_this_drive);
    EXPECT_EQ(p.absolute, c.absolute);
    EXPECT_EQ(std::vector<std::string>(p.directories.begin(), p.directories.end()), c.directories);
    EXPECT_EQ(p.last, c.last);
    EXPECT_EQ(p.names_directory, c.names_directory);
    EXPECT_EQ(p.last_found, c.last_found);
    EXPECT_EQ(p.scans(), c.scans);
  }
  std::string found = "src/";
  append_found_name(&found, "a\\b");
  append_found_name(&found, "x*");
  EXPECT_EQ(found, "src/\0a\\b\0\0x*\0"s);
  EXPECT_EQ(last_found_name(found), "x*");
  EXPECT_EQ(last_found_name("\0\0"s), "");
  EXPECT_EQ(last_found_name("src/x"), "");
}

// --- Names ---

TEST(NameMatching, WildcardsCaseAndTheDotStarRule) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "main.c", true},
      {"*.*", "README", true},  // ".*" also matches a name without a dot
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "x", true},
      {"*.c", "MAIN.C", true},
      {"*.C", "main.c", true},
      {"*.c", "main.cc", false},
      {"*.c", "main", false},
      {"x.*", "x", true},
      {"x.*", "X", true},
      {"x.*", "xy", false},
      {".*", ".profile", true},
      {".*", "profile", false},  // without the dot nothing is left to match
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "", false},
      {"*a*b", "xaxxb", true},
      {"*a*b", "xaxxa", false},
      {"M?IN.*", "main.cpp", true},
      {"\xc4*", "\xc4rger", true},
      {"\xc4*", "\xe4rger", false},  // only A-Z fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(search_name_matches(c.pattern, c.name), c.matches);
  }
  EXPECT_TRUE(equal_folded("Main.C", "mAIN.c"));
  EXPECT_FALSE(equal_folded("main.c", "main.cc"));
  EXPECT_TRUE(has_search_wildcard("a*"));
  EXPECT_TRUE(has_search_wildcard("a?"));
  EXPECT_FALSE(has_search_wildcard("a[b]"));
}

TEST(NameMatching, ManyStarsStayFast) {
  std::string name(5000, 'a');
  EXPECT_FALSE(search_name_matches("*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(search_name_matches("*a*a*a*a*a*a*a*a*a*a", name));
}

// --- Stamps ---

class Stamps : public ::testing::Test {
 protected:
  void SetUp() override { use_zone("UTC0"); }
  void TearDown() override { use_zone("UTC0"); }
  static void use_zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

constexpr auto date_of = vek::test_support::packed_date;
constexpr auto time_of = vek::test_support::packed_time;

// Local time, seconds halved, whatever the year: from 1980 to 2107 the
// 16-bit DOS date, beyond it the same widened, never held at its ends but
// for stamps whose year the C library cannot hold.
TEST_F(Stamps, PacksLocalTimeWhateverTheYear) {
  struct Case {
    std::time_t seconds;
    int32_t date;
    uint16_t time;
  };
  const Case cases[] = {
      {utc_seconds(1993, 3, 5, 14, 7, 30), 0x1A65, 0x70EF},
      {utc_seconds(1993, 3, 5, 14, 7, 31), 0x1A65, 0x70EF},  // seconds halved, rounded down
      {utc_seconds(2000, 1, 1, 9, 5, 0), date_of(2000, 1, 1), time_of(9, 5, 0)},
      {utc_seconds(1980, 1, 1), 0x0021, 0x0000},
      {utc_seconds(1979, 12, 31, 23, 59, 59), -97, 0xBF7D},  // 31 Dec 1979, 23:59:58
      {0, date_of(1970, 1, 1), 0x0000},
      {-1000000000, date_of(1938, 4, 24), time_of(22, 13, 20)},
      {utc_seconds(2107, 12, 31, 23, 59, 58), 0xFF9F, 0xBF7D},
      {utc_seconds(2107, 12, 31, 23, 59, 59), 0xFF9F, 0xBF7D},
      {utc_seconds(2108, 1, 1), date_of(2108, 1, 1), 0x0000},
      {utc_seconds(2200, 1, 1), date_of(2200, 1, 1), 0x0000},
      {std::numeric_limits<std::time_t>::max(), date_of(kLastPackedYear, 12, 31),
       time_of(23, 59, 58)},
      {std::numeric_limits<std::time_t>::min(), date_of(kFirstPackedYear, 1, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    PackedStamp p = pack_stamp(c.seconds);
    EXPECT_EQ(p.date, c.date);
    EXPECT_EQ(p.time, c.time);
  }
}

TEST_F(Stamps, TheTimeZoneApplies) {
  use_zone("EST5");  // five hours behind UTC, no summer time
  PackedStamp p = pack_stamp(utc_seconds(2001, 1, 1, 3, 0, 0));
  EXPECT_EQ(p.date, date_of(2000, 12, 31));
  EXPECT_EQ(p.time, time_of(22, 0, 0));
  // 1980-01-01 03:00 UTC is still 1979 here.
  p = pack_stamp(utc_seconds(1980, 1, 1, 3, 0, 0));
  EXPECT_EQ(p.date, date_of(1979, 12, 31));
  EXPECT_EQ(p.time, time_of(22, 0, 0));
}

// Against the C library's own local time, second by second around the
// summer-time changes of several zones and at random over the whole range.
TEST_F(Stamps, AgreeWithTheLibrarysLocalTimeEverywhere) {
  auto reference = [](std::time_t seconds) {
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return PackedStamp{};
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return pack_fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, second);
  };
  const char* zones[] = {
      "UTC0",           "EST5EDT,M3.2.0,M11.1.0", "Europe/Berlin", "Australia/Lord_Howe",
      "Asia/Kathmandu", "America/St_Johns",       "right/UTC",     "Africa/Monrovia"};
  std::mt19937_64 random(20261224);
  std::uniform_int_distribution<std::time_t> anywhere(utc_seconds(1600, 1, 1),
                                                      utc_seconds(2600, 1, 1));
  for (const char* zone : zones) {
    use_zone(zone);
    SCOPED_TRACE(zone);
    int mismatches = 0;
    // Each second of the days around the changes of 2021 in the northern
    // and the southern half of the world.
    for (std::time_t start :
         {utc_seconds(2021, 3, 13), utc_seconds(2021, 3, 27), utc_seconds(2021, 4, 3),
          utc_seconds(2021, 10, 30), utc_seconds(2021, 11, 6), utc_seconds(2016, 12, 31, 23)}) {
      for (std::time_t t = start; t < start + 2 * 86400; t += 7) {
        PackedStamp got = pack_stamp(t), want = reference(t);
        if (got.date != want.date || got.time != want.time) ++mismatches;
      }
    }
    for (int i = 0; i < 20000; ++i) {
      std::time_t t = anywhere(random);
      PackedStamp got = pack_stamp(t), want = reference(t);
      if (got.date != want.date || got.time != want.time) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// --- Stored DOS attributes ---

// Values that Samba 4.17 wrote after "smbclient setmode" (version 5,
// valid_flags 0x11, a creation time): what was set, and the hex value.
struct SambaVector {
  const char* name;
  const char* hex;
  uint8_t attributes;
};
const SambaVector kSambaVectors[] = {
    {"HDIR", "0000050005000000110000001200000059f0488ba891dd01", 0x02},     // +h on a directory
    {"HID.TXT", "000005000500000011000000220000000420488ba891dd01", 0x22},  // +h
    {"plain.c", "0000050005000000110000000000000063ab488ba891dd01", 0x00},  // -a
    {"sys.dat", "000005000500000011000000240000003931488ba891dd01", 0x24},  // +s
};
// Every one was created at 2026-12-22 00:08:16 UTC (plus a fraction).
const std::time_t kSambaCreation = utc_seconds(2026, 12, 22, 0, 8, 16);

TEST(StoredAttributes, SambaVersionFiveValues) {
  for (const SambaVector& v : kSambaVectors) {
    SCOPED_TRACE(v.name);
    StoredAttributes s = decode_dos_attributes(from_hex(v.hex));
    ASSERT_TRUE(s.attributes.has_value());
    EXPECT_EQ(*s.attributes, v.attributes);
    ASSERT_TRUE(s.creation.has_value());
    EXPECT_EQ(s.creation->seconds, kSambaCreation);
    EXPECT_EQ(s.creation->nanoseconds % 100, 0u);  // NT times count 100 ns
  }
}

// Values that ksmbd (Linux 6.12) wrote after an SMB client set the
// attributes, and for Dated.txt the creation time 1995-06-15 10:20:30 UTC:
// version 4, an empty text, valid_flags 0x51, then itime and creation time.
TEST(StoredAttributes, KsmbdVersionFourValues) {
  StoredAttributes hidden = decode_dos_attributes(
      from_hex("0000040004000000510000000200000083e87c1ccd93dd0183e87c1ccd93dd01"));
  EXPECT_EQ(hidden.attributes, 0x02);
  ASSERT_TRUE(hidden.creation.has_value());  // when it was made: 2026-12-24
  EXPECT_GE(hidden.creation->seconds, utc_seconds(2026, 12, 24));
  EXPECT_LT(hidden.creation->seconds, utc_seconds(2026, 12, 25));

  StoredAttributes dated = decode_dos_attributes(
      from_hex("00000400040000005100000020000000432e811ccd93dd0100ab19a4093bba01"));
  EXPECT_EQ(dated.attributes, 0x20);
  EXPECT_EQ(dated.creation, std::optional<ExactStamp>({utc_seconds(1995, 6, 15, 10, 20, 30), 0}));

  // Set to "normal", as a client sends no attributes: none.
  StoredAttributes normal = decode_dos_attributes(
      from_hex("00000400040000005100000080000000339d4c98cd93dd01339d4c98cd93dd01"));
  EXPECT_EQ(normal.attributes, 0x00);
}

// A record of the binary layout: empty text, NUL, padding, the version
// twice, padding to four, then `record`.
std::string binary_value(uint16_t version, const std::string& record) {
  std::string v("\0\0", 2);
  v.push_back(static_cast<char>(version & 0xFF));
  v.push_back(static_cast<char>(version >> 8));
  v.push_back(static_cast<char>(version & 0xFF));
  v.push_back(static_cast<char>(version >> 8));
  v.append(std::string(2, '\0'));
  return v + record;
}

std::string le32(uint32_t x) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
  return s;
}
std::string le64(uint64_t x) {
  return le32(static_cast<uint32_t>(x)) + le32(static_cast<uint32_t>(x >> 32));
}

// 100 ns units since 1601 of a time since 1970.
uint64_t nt_time(std::time_t seconds) {
  return static_cast<uint64_t>(seconds) * 10000000ULL + 116444736000000000ULL;
}

TEST(StoredAttributes, EveryLayout) {
  const std::time_t created = utc_seconds(2001, 2, 3, 4, 5, 6);
  const uint64_t nt = nt_time(created) + 1234567;  // a fraction of a second
  const ExactStamp exact{created, 123456700};
  struct Case {
    const char* what;
    std::string value;
    std::optional<uint8_t> attributes;
    std::optional<ExactStamp> creation;
  };
  const Case cases[] = {
      {"version 1 text", std::string("0x22\0", 5), 0x22, std::nullopt},
      {"text without its NUL", "0x22", 0x22, std::nullopt},
      {"upper-case hex", std::string("0X2F\0", 5), 0x27, std::nullopt},
      {"only the four bits", std::string("0xff\0", 5), 0x27, std::nullopt},
      {"directory bit alone", std::string("0x10\0", 5), 0x00, std::nullopt},
      {"version 3",
       binary_value(3, le32(0x11) + le32(0x21) + le32(0) + le64(5) + le64(4096) + le64(nt)), 0x21,
       exact},
      {"version 4", binary_value(4, le32(0x11) + le32(0x04) + le64(nt_time(1)) + le64(nt)), 0x04,
       exact},
      {"version 5", binary_value(5, le32(0x11) + le32(0x01) + le64(nt)), 0x01, exact},
      {"text wins over the record",
       std::string("0x2\0", 4) + std::string("\x05\0\x05\0", 4) + le32(0x11) + le32(0x20) +
           le64(nt),
       0x02, exact},
      {"attributes not valid", binary_value(5, le32(0x10) + le32(0x22) + le64(nt)), std::nullopt,
       exact},
      {"creation not valid", binary_value(5, le32(0x01) + le32(0x22) + le64(nt)), 0x22,
       std::nullopt},
      {"unknown version", binary_value(6, le32(0x11) + le32(0x22) + le64(nt)), std::nullopt,
       std::nullopt},
      {"versions differ",
       std::string("\0\0\x05\0\x04\0\0\0", 8) + le32(0x11) + le32(0x22) + le64(nt), std::nullopt,
       std::nullopt},
      {"cut short", binary_value(5, le32(0x11)), std::nullopt, std::nullopt},
      {"creation cut off", binary_value(5, le32(0x11) + le32(0x22) + le32(0)), 0x22, std::nullopt},
      {"sixteen digits", std::string("0x0000000000000022\0", 19), 0x22, std::nullopt},
      {"more than 64 bits", std::string("0x10000000000000022\0", 20), std::nullopt, std::nullopt},
      {"no hex digits", std::string("0x\0", 3), std::nullopt, std::nullopt},
      {"not hex", std::string("0x2g\0", 5), std::nullopt, std::nullopt},
      {"garbage", "hello", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredAttributes s = decode_dos_attributes(c.value);
    EXPECT_EQ(s.attributes, c.attributes);
    EXPECT_EQ(s.creation, c.creation);
  }
}

TEST(StoredAttributes, TheTextBeforeTheRecordIsPaddedToAnEvenOffset) {
  // "0x2" and its NUL take four bytes: the version follows at once, and
  // the record at offset 8.
  std::string v = std::string("0x2\0", 4) + std::string("\x05\0\x05\0", 4) + le32(0x10) + le32(0) +
                  le64(nt_time(86400 * 365 * 40));
  StoredAttributes s = decode_dos_attributes(v);
  EXPECT_EQ(s.attributes, 0x02);
  EXPECT_EQ(s.creation, std::optional<ExactStamp>({86400 * 365 * 40, 0}));
}

// --- The argument text ---

TEST(ArgumentText, PlainArgumentsStandAsTheyAreOthersAreQuoted) {
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"-l", "src"}, "-l src"},
      {{"*.C", "a?[bc]"}, "*.C a?[bc]"},  // left for vek's own expansion
      {{"c:\\dir\\x"}, "c:\\dir\\x"},
      {{""}, "''"},
      {{"a b"}, "a' 'b"},
      {{"a\tb"}, "a'\t'b"},
      {{"it's"}, "it\\'s"},
      {{"say \"hi\""}, "say' '\\\"hi\\\""},
      {{" *"}, "' *'"},
      {{"x", "", "y"}, "x '' y"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    std::string program = "vek";
    argv.push_back(program.data());
    std::vector<std::string> copies = c.arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_argument_text(static_cast<int>(argv.size()), argv.data()), c.text);
  }
}

}  // namespace
}  // namespace vek::host
