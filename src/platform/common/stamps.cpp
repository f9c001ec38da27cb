// Host stamps to packed DOS stamps (stamps.h).
#include "platform/common/stamps.h"

namespace vek::host {

PackedStamp pack_fields(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstPackedYear) return pack_fields(kFirstPackedYear, 1, 1, 0, 0, 0);
  if (year > kLastPackedYear) return pack_fields(kLastPackedYear, 12, 31, 23, 59, 58);
  PackedStamp stamp;
  stamp.date = (year - 1980) * 512 + month * 32 + day;
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

PackedStamp pack_stamp(std::time_t seconds) {
  std::tm local{};
  // Only a stamp whose year does not fit the C library's int fails here.
  if (localtime_r(&seconds, &local) == nullptr)
    return seconds < 0 ? pack_fields(kFirstPackedYear, 1, 1, 0, 0, 0)
                       : pack_fields(kLastPackedYear, 12, 31, 23, 59, 58);
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  // tm_year counts from 1900; added in 64 bits, as it may be near INT_MAX.
  int64_t year = int64_t{local.tm_year} + 1900;
  if (year < kFirstPackedYear) return pack_fields(kFirstPackedYear, 1, 1, 0, 0, 0);
  if (year > kLastPackedYear) return pack_fields(kLastPackedYear, 12, 31, 23, 59, 58);
  return pack_fields(static_cast<int>(year), local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, second);
}

}  // namespace vek::host
