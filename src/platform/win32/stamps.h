// Stamps: a file time (UTC, 100 ns units since 1601) as a packed DOS stamp
// in local time. Local time follows the rules of the time zone that were in
// force in that year (the daylight-saving dates of 2006 for a file of 2006,
// as the system's dynamic time zone data keeps them), not today's offset,
// so a stamp reads as it does on Linux with the same zone. Seconds halved,
// never clamped (every year from 1601 on keeps its place); a file time of
// 0 is a stamp that the volume does not keep, and packs as 0.
#pragma once

#include <windows.h>

#include "platform/common/stamps.h"
#include "platform/platform.h"

namespace vek::win32 {

host::PackedStamp pack_file_time(const FILETIME& time);

// A file time as an exact stamp: seconds since 1970 (negative before) and
// the nanoseconds of its 100 ns units.
ExactStamp exact_of_file_time(const FILETIME& time);

}  // namespace vek::win32
