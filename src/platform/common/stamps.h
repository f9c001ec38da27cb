// Packed DOS stamps: a date (years since 1980, month, day) and a time (hour,
// minute, seconds halved), in local time. The date is widened to 32 bits,
// so that years before 1980 and after 2107 keep their place (platform.h,
// SearchRecord). Each host turns its own stamps into these fields
// (posix/stamps.h, win32/stamps.h); the packing is the same for all.
#pragma once

#include <cstdint>

namespace vek::host {

struct PackedStamp {
  int32_t date = 0;
  uint16_t time = 0;
};

// The years that a packed date holds; a host's stamp beyond them (hundreds
// of thousands of years away) is held at the nearer end.
inline constexpr int kFirstPackedYear = -2000000;
inline constexpr int kLastPackedYear = 2000000;

// Fields given as they are (a calendar date and a time of day), seconds
// halved; a year beyond the packed years is held at the nearer end.
// Inline: a listing packs three stamps of every entry.
inline PackedStamp pack_fields(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstPackedYear) return pack_fields(kFirstPackedYear, 1, 1, 0, 0, 0);
  if (year > kLastPackedYear) return pack_fields(kLastPackedYear, 12, 31, 23, 59, 58);
  PackedStamp stamp;
  stamp.date = (year - 1980) * 512 + month * 32 + day;
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

}  // namespace vek::host
