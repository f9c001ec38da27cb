// Stamps on Linux: a host time (seconds since 1970) as a packed DOS stamp in
// local time by the C library's rules for the zone that TZ names (the
// packing itself is platform/common/stamps.h's), and the zone's offset from
// UTC for the -j listing (utc_offset_at, platform.h).
#pragma once

#include <ctime>

#include "platform/common/stamps.h"

namespace vek::host {

// Local time (TZ applies), seconds halved; a stamp whose year the C
// library cannot hold is held at the nearer end of the packed years.
PackedStamp pack_stamp(std::time_t seconds);

}  // namespace vek::host
