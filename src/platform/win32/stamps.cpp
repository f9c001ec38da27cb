// File times to packed local stamps, by the zone's rules of each year.
#include "platform/win32/stamps.h"

#include <array>
#include <cstdint>

namespace vek::win32 {
namespace {

// The rules of a few years, kept: the stamps of one directory mostly fall
// in a handful of years.
struct YearRules {
  int year = 0;  // 0: an empty slot
  TIME_ZONE_INFORMATION rules{};
};

struct ZoneState {
  bool ready = false;
  bool dynamic = false;  // the per-year rules can be had
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  std::array<YearRules, 8> years{};
  std::size_t next_slot = 0;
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
  if (!s.dynamic) return nullptr;
  for (const YearRules& kept : s.years)
    if (kept.year == year) return &kept.rules;
  YearRules& slot = s.years[s.next_slot];
  s.next_slot = (s.next_slot + 1) % s.years.size();
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), &s.zone, &slot.rules)) {
    slot.year = 0;
    return nullptr;
  }
  slot.year = year;
  return &slot.rules;
}

}  // namespace

host::PackedStamp pack_file_time(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return {};
  constexpr int kAfterLast = 2108;
  SYSTEMTIME utc;
  if (!FileTimeToSystemTime(&time, &utc)) return host::pack_fields(kAfterLast, 1, 1, 0, 0, 0);
  // Far outside the range a day's offset cannot bring a stamp back into it.
  if (utc.wYear < 1979) return host::pack_fields(utc.wYear, 1, 1, 0, 0, 0);
  if (utc.wYear > kAfterLast) return host::pack_fields(kAfterLast, 1, 1, 0, 0, 0);
  SYSTEMTIME local;
  if (!SystemTimeToTzSpecificLocalTime(rules_for(utc.wYear), &utc, &local)) local = utc;
  return host::pack_fields(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                           local.wSecond);
}

}  // namespace vek::win32
