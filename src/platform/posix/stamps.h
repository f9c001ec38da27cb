// Stamps on Linux: a host time (seconds since 1970) as a packed DOS stamp in
// local time by the C library's rules for the zone that TZ names (the
// packing itself is platform/common/stamps.h's), and the zone's offset from
// UTC by the same rules. Both take the C library's lock; local_time.h reads
// the zone's rules itself where it can, and falls back on these.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/common/stamps.h"

namespace vek::host {

// Local time (TZ applies), seconds halved; a stamp whose year the C
// library cannot hold is held at the nearer end of the packed years.
PackedStamp pack_stamp(std::time_t seconds);

}  // namespace vek::host

namespace vek {

// The offset from UTC (seconds east) of local time at `seconds` after
// 1970; 0 (UTC) for a stamp too far away for the C library's calendar.
int32_t c_library_offset_at(int64_t seconds);

}  // namespace vek
