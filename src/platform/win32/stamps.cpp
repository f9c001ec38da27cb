// File times to packed local stamps, by the zone's rules of each year.
#include "platform/win32/stamps.h"

#include <array>
#include <cstdint>

#include "base/calendar.h"

namespace vek::win32 {
namespace {

// The years whose zone rules are kept; any other year takes the system's
// current rules.
constexpr int kFirstYear = 1979;
constexpr int kAfterLast = 2108;

// The rules of each year that a stamp has needed, kept: a listing asks for
// the same few years again and again, and the system reads them from its
// time zone data each time.
struct YearRules {
  bool known = false;
  bool found = false;
  TIME_ZONE_INFORMATION rules{};
};

struct ZoneState {
  bool ready = false;
  bool dynamic = false;  // the per-year rules can be had
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  std::array<YearRules, kAfterLast - kFirstYear + 1> years{};
};

ZoneState& zone_state() {
  static ZoneState* state = new ZoneState;
  return *state;
}

// The zone's rules for a year; nullptr: the system's current settings
// apply (no per-year data, or daylight saving turned off).
const TIME_ZONE_INFORMATION* rules_for(int year) {
  ZoneState& s = zone_state();
  if (!s.ready) {
    s.ready = true;
    s.dynamic = GetDynamicTimeZoneInformation(&s.zone) != TIME_ZONE_ID_INVALID &&
                !s.zone.DynamicDaylightTimeDisabled;
  }
  if (!s.dynamic || year < kFirstYear || year > kAfterLast) return nullptr;
  YearRules& kept = s.years[static_cast<std::size_t>(year - kFirstYear)];
  if (!kept.known) {
    kept.known = true;
    kept.found =
        GetTimeZoneInformationForYear(static_cast<USHORT>(year), &s.zone, &kept.rules) != 0;
  }
  return kept.found ? &kept.rules : nullptr;
}

}  // namespace

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000;

ExactStamp exact_of_file_time(const FILETIME& time) {
  auto units = static_cast<int64_t>(
      (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) & INT64_MAX);
  int64_t since_1970 = units - kFileTimeOf1970;
  int64_t seconds = floor_divide(since_1970, kUnitsPerSecond);
  return {seconds, static_cast<uint32_t>((since_1970 - seconds * kUnitsPerSecond) * 100)};
}

host::PackedStamp pack_file_time(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return {};
  SYSTEMTIME utc;
  // Beyond the year 30827, the last that the system converts.
  if (!FileTimeToSystemTime(&time, &utc)) return host::pack_fields(30828, 1, 1, 0, 0, 0);
  SYSTEMTIME local;
  if (!SystemTimeToTzSpecificLocalTime(rules_for(utc.wYear), &utc, &local)) local = utc;
  return host::pack_fields(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                           local.wSecond);
}

}  // namespace vek::win32

namespace vek {

// The offset of local time by the zone's rules of the stamp's year, as
// pack_file_time converts: local less UTC. 0 for a stamp that the system's
// calendar does not hold (before 1601, after 30827).
int32_t utc_offset_at(int64_t seconds) {
  using win32::kFileTimeOf1970;
  using win32::kUnitsPerSecond;
  constexpr int64_t kFirst = -kFileTimeOf1970 / kUnitsPerSecond;
  constexpr int64_t kLast = days_from_civil(30827, 12, 31) * 86400 + 86399;
  if (seconds < kFirst || seconds > kLast) return 0;
  auto units = static_cast<uint64_t>(seconds * kUnitsPerSecond + kFileTimeOf1970);
  FILETIME utc_time{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utc_time, &utc)) return 0;
  if (!SystemTimeToTzSpecificLocalTime(win32::rules_for(utc.wYear), &utc, &local)) return 0;
  FILETIME local_time;
  if (!SystemTimeToFileTime(&local, &local_time)) return 0;
  auto local_units = static_cast<int64_t>(static_cast<uint64_t>(local_time.dwHighDateTime) << 32 |
                                          local_time.dwLowDateTime);
  return static_cast<int32_t>(
      floor_divide(local_units - static_cast<int64_t>(units), kUnitsPerSecond));
}

}  // namespace vek
