// Packed DOS stamps: a date (years since 1980, month, day) and a time (hour,
// minute, seconds halved), in local time. The date is widened to 32 bits,
// so that years before 1980 and after 2107 keep their place (platform.h,
// SearchRecord).
#pragma once

#include <cstdint>
#include <ctime>

namespace vek::host {

struct PackedStamp {
  int32_t date = 0;
  uint16_t time = 0;
};

// The years that a packed date holds; a host's stamp beyond them (hundreds
// of thousands of years away) is held at the nearer end.
inline constexpr int kFirstPackedYear = -2000000;
inline constexpr int kLastPackedYear = 2000000;

// Local time (TZ applies), seconds halved.
PackedStamp pack_stamp(std::time_t seconds);
// The same, for fields given as they are.
PackedStamp pack_fields(int year, int month, int day, int hour, int minute, int second);

}  // namespace vek::host
