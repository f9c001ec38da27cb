// Packed DOS stamps: a date (years since 1980, month, day) and a time (hour,
// minute, seconds halved) in 16 bits each, in local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace vek::host {

struct PackedStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// Local time (TZ applies), clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58, seconds halved.
PackedStamp pack_stamp(std::time_t seconds);
// The same clamping, for fields given as they are.
PackedStamp pack_fields(int year, int month, int day, int hour, int minute, int second);

}  // namespace vek::host
