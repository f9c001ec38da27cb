// File times to packed local stamps, by the zone's rules of each year.
#include "platform/win32/stamps.h"

#include <array>
#include <cstdint>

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
