// Host stamps to packed DOS stamps (stamps.h).
#include "platform/common/stamps.h"

namespace vek::host {

PackedStamp pack_fields(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return {static_cast<uint16_t>((1 << 5) | 1), 0};
  if (year > 2107)
    return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31),
            static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  PackedStamp stamp;
  stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

PackedStamp pack_stamp(std::time_t seconds) {
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr)
    return seconds < 0 ? pack_fields(1979, 1, 1, 0, 0, 0) : pack_fields(2108, 1, 1, 0, 0, 0);
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  return pack_fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, second);
}

}  // namespace vek::host
