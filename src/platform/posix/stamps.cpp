// Stamps on Linux by the C library's rules (stamps.h).
#include "platform/posix/stamps.h"

#include <cstdint>

#include "platform/platform.h"

namespace vek {
namespace host {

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

}  // namespace host

// The stamps of one tree repeat (files made or unpacked together, the
// three stamps of a file that was never changed): the answers for the
// latest few seconds asked are kept, by the second, so that no answer can
// be another instant's.
int32_t c_library_offset_at(int64_t seconds) {
  struct Kept {
    int64_t seconds;
    int32_t offset;
    bool valid;
  };
  static Kept kept[64];
  Kept& slot = kept[static_cast<uint64_t>(seconds) % 64];
  if (slot.valid && slot.seconds == seconds) return slot.offset;
  auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  int32_t offset = ::localtime_r(&t, &local) == nullptr ? 0 : static_cast<int32_t>(local.tm_gmtoff);
  slot = {seconds, offset, true};
  return offset;
}

}  // namespace vek
