// Local time without the C library's lock (platform/posix/local_time.h),
// against the C library's own localtime_r: every zone that it reads with
// certainty must give exactly what localtime_r gives, for every stamp.
#include "platform/posix/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/stamps.h"
#include "platform_test_support.h"

namespace vek::posix {
namespace {

using host::PackedStamp;
using vek::testing::utc_seconds;

// TZ as given (nullptr: unset), for the C library and for the zone read.
class ZoneUnderTest {
 public:
  explicit ZoneUnderTest(const char* tz) {
    if (const char* was = std::getenv("TZ")) saved_ = was;
    if (tz != nullptr) ::setenv("TZ", tz, 1);
    else ::unsetenv("TZ");
    ::tzset();
    zone_ = Zone::named(std::getenv("TZ"));
  }
  ~ZoneUnderTest() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ZoneUnderTest(const ZoneUnderTest&) = delete;
  ZoneUnderTest& operator=(const ZoneUnderTest&) = delete;

  const std::optional<Zone>& zone() const { return zone_; }

 private:
  std::optional<std::string> saved_;
  std::optional<Zone> zone_;
};

// What host::pack_stamp makes of localtime_r's answer, and its offset.
PackedStamp library_stamp(int64_t seconds) { return host::pack_stamp(seconds); }
std::optional<int32_t> library_offset(int64_t seconds) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return static_cast<int32_t>(local.tm_gmtoff);
}

// Stamps that the tests and fixtures of the project use, and the edges of
// what a stamp can be.
std::vector<int64_t> stamps_of_the_tests() {
  std::vector<int64_t> stamps = {
      utc_seconds(1993, 3, 5, 14, 7, 30), utc_seconds(1999, 12, 31, 23, 59, 0),
      utc_seconds(2026, 12, 22, 0, 0, 1), utc_seconds(2026, 12, 22, 9, 14, 3),
      utc_seconds(2000, 1, 1, 9, 5, 0), utc_seconds(1980, 1, 1),
      utc_seconds(1979, 12, 31, 23, 59, 59), utc_seconds(2107, 12, 31, 23, 59, 59),
      utc_seconds(2108, 1, 1), utc_seconds(2044, 6, 1, 12), utc_seconds(2043, 6, 1, 12),
      utc_seconds(2001, 2, 3, 4, 5, 6), utc_seconds(1601, 1, 1), utc_seconds(2200, 1, 1),
      utc_seconds(10000, 1, 1), utc_seconds(-1, 12, 31, 23, 59, 59), 0, -1, 1, -1000000000,
      1000000000, 2147483647, 2147483648LL, -2147483648LL,
      // The leap seconds of the "right/" zones: 1972 to 2016.
      78796800, 78796799, 94694400, 94694401, 1483228800, 1483228826, 1483228827,
      std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::min() / 2,
      99'999'999'999'999, 100'000'000'000'001, -100'000'000'000'001, 67'767'976'233'316'800,
      -67'768'040'609'740'800};
  return stamps;
}

// Counts the stamps at which the zone read here and the C library differ:
// the stamps of the tests, a sweep of the years 1601 to 2500 (every five
// days at shifting hours, and each change of the offset that the sweep
// crosses found to the second, with the seconds around it), and stamps at
// random, near and far.
int mismatches(const Zone& zone) {
  int differ = 0;
  auto check = [&](int64_t t) {
    PackedStamp got = zone.pack(t), want = library_stamp(t);
    bool same = got.date == want.date && got.time == want.time;
    std::optional<int32_t> offset = zone.offset_at(t);
    if (offset && *offset != library_offset(t)) same = false;
    if (!same && ++differ <= 5)
      ADD_FAILURE() << "at " << t << ": " << got.date << "/" << got.time << " against " << want.date
                    << "/" << want.time;
  };
  for (int64_t t : stamps_of_the_tests()) check(t);
  int64_t from = utc_seconds(1601, 1, 1), to = utc_seconds(2501, 1, 1);
  constexpr int64_t kStep = 5 * 86400 + 3607;
  std::optional<int32_t> before = library_offset(from);
  for (int64_t t = from; t < to; t += kStep) {
    check(t);
    std::optional<int32_t> now = library_offset(t + kStep);
    if (now == before) continue;
    // A change within the step: bisected to its second.
    int64_t lo = t, hi = t + kStep;
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      (library_offset(mid) == before ? lo : hi) = mid;
    }
    for (int64_t around : {hi - 3601, hi - 2, hi - 1, hi, hi + 1, hi + 3599, hi + 3600})
      check(around);
    before = now;
  }
  std::mt19937_64 random(20261227);
  std::uniform_int_distribution<int64_t> near(utc_seconds(1500, 1, 1), utc_seconds(2600, 1, 1));
  std::uniform_int_distribution<int64_t> far(-200'000'000'000'000, 200'000'000'000'000);
  for (int i = 0; i < 5000; ++i) check(near(random));
  for (int i = 0; i < 500; ++i) check(far(random));
  return differ;
}

// Zones that are read with certainty, files and TZ strings: both halves of
// the world, offsets of half and three quarters of an hour, half an hour of
// daylight time (Lord Howe), daylight time below standard time (Dublin),
// two hours of it (Troll), leap seconds (right/), rules at odd times and
// days, and values that the C library reads as UTC.
const char* const kKnownZones[] = {
    nullptr,  // unset: /etc/localtime
    "",
    ":",
    "UTC",
    ":UTC",
    "UTC0",
    "America/New_York",
    ":America/New_York",
    "Europe/Berlin",
    "Europe/Dublin",
    "Europe/London",
    "Australia/Lord_Howe",
    "Asia/Kathmandu",
    "America/St_Johns",
    "Pacific/Chatham",
    "Antarctica/Troll",
    "Africa/Casablanca",
    "America/Sao_Paulo",
    "Asia/Tokyo",
    "right/UTC",
    "right/America/New_York",
    "EST5EDT",
    "EST5",
    "EST5EDT4,M3.2.0/2,M11.1.0/2",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "<+0545>-5:45",
    "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
    "AAA3BBB,J60/1,J300/25",
    "AAA-3BBB-4:30,59/1:30:15,300",
    "AAA3BBB,M2.5.6/-26,M12.5.0/49",
    "AAA3BBB,M3.2.0",
    "XXX-14",
    "XXX+12",
    "XXX-24:59:59",
    "invalid",
    "Foo/Bar",
    "/nonexistent/zone",
};

TEST(LocalTime, AgreesWithTheLibraryInEveryZoneItReads) {
  for (const char* tz : kKnownZones) {
    SCOPED_TRACE(tz == nullptr ? "TZ unset" : std::string("TZ=") + tz);
    ZoneUnderTest under(tz);
    ASSERT_TRUE(under.zone().has_value());
    EXPECT_EQ(mismatches(*under.zone()), 0);
  }
}

// Where the C library would read a zone otherwise than these rules say,
// nothing is taken for certain: a string without rules (completed from the
// "posixrules" file), text that it reads only in part, a file that it
// would not read.
TEST(LocalTime, LeavesToTheLibraryWhatItCannotReadWithCertainty) {
  const char* const unsure[] = {
      "ABC5DEF",
      "ABC5DEF,",
      "EST5EDT,M3.2.0,M11.1.0 ",
      "EST5EDT,M3.2.0/2x,M11.1.0",
      "EST5 ",
      "EST5x",
      "EST+ 5",
      "EST5EDT,M13.2.0,M11.1.0",
      "EST5EDT,J0,J300",
      "EST5EDT,366,300",
      "EST5EDT,M3.2.0,M11.1.0,",
      "/etc/passwd",
      "/",
  };
  for (const char* tz : unsure) {
    SCOPED_TRACE(tz);
    ZoneUnderTest under(tz);
    EXPECT_FALSE(under.zone().has_value());
  }
}

// TZDIR names the directory of the zone files, as for the C library.
TEST(LocalTime, FindsZoneFilesWhereTzdirSays) {
  ::setenv("TZDIR", "/usr/share/zoneinfo/right", 1);
  {
    ZoneUnderTest under("UTC");
    ASSERT_TRUE(under.zone().has_value());
    EXPECT_EQ(mismatches(*under.zone()), 0);
    // The leap seconds of right/UTC: 2016-12-31 23:59:60 is a second of its
    // own, and the hour after it is 27 seconds behind.
    PackedStamp p = under.zone()->pack(1483228826);
    EXPECT_EQ(p.time, test_support::packed_time(23, 59, 58));
  }
  ::unsetenv("TZDIR");
}

// The rules that a TZ string reads as.
TEST(LocalTime, ReadsTheRulesOfTzStrings) {
  std::optional<ZoneRules> rules = read_zone_rules("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->standard_offset, 3600);
  EXPECT_TRUE(rules->daylight);
  EXPECT_EQ(rules->begins.kind, ZoneRule::kMonthWeekDay);
  EXPECT_EQ(rules->begins.month, 3);
  EXPECT_EQ(rules->begins.week, 5);
  EXPECT_EQ(rules->begins.seconds, 7200);
  EXPECT_EQ(rules->ends.offset, 7200);
  EXPECT_EQ(rules->ends.seconds, 3 * 3600);
  rules = read_zone_rules("<+0545>-5:45");
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->standard_offset, 5 * 3600 + 45 * 60);
  EXPECT_FALSE(rules->daylight);
  // No name, or no offset: UTC.
  for (const char* utc : {"", "EST", "ES5", "<AB>5"}) {
    rules = read_zone_rules(utc);
    ASSERT_TRUE(rules) << utc;
    EXPECT_EQ(rules->standard_offset, 0) << utc;
    EXPECT_FALSE(rules->daylight) << utc;
  }
}

}  // namespace
}  // namespace vek::posix
