// Local time without the C library's lock. localtime_r converts under one
// lock for the whole process (glibc's tzset_lock), so stamps packed on the
// read ahead's workers queued for it; here the zone's rules are read once,
// the way the C library reads them, and applied on any thread without a
// lock, giving what localtime_r gives, to the second:
//
// - TZ as the C library takes it: unset, the system's default
//   (/etc/localtime); empty, UTC; a leading ":" dropped; then the TZif file
//   of that name (below TZDIR, else /usr/share/zoneinfo, unless the name
//   begins with "/"), and only when there is none, the name read as a
//   POSIX TZ string ("EST5EDT,M3.2.0,M11.1.0"; a string that does not read
//   as one is UTC, as it is to the C library).
// - A TZif file: its transitions and types (version 2 and later: the 64-bit
//   data), its leap seconds (the "right/" zones), and after the last
//   transition the POSIX TZ string at its end; before the first, its first
//   type that is not daylight time.
// - A POSIX TZ string's rules computed as the C library computes them, its
//   quirks included (the change times of any year before 1971 are counted
//   from 1970-01-01).
//
// Wherever the rules cannot be read with certainty (a file that the C
// library would read differently or not at all, a TZ string that it would
// complete from its "posixrules" file or read only in part, a program
// running set-user-ID), the zone is unknown, and a caller converts with
// localtime_r on the listing's thread instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/stamps.h"

namespace vek::posix {

// One of a POSIX TZ string's two rules: when daylight time begins (the
// first) or ends (the second), and the offset of the time before it.
struct ZoneRule {
  enum Kind : uint8_t { kDayOfYear, kJulianDay, kMonthWeekDay };
  Kind kind = kDayOfYear;
  int day = 0;             // kDayOfYear: 0 .. 365; kJulianDay: 1 .. 365; kMonthWeekDay: 0 .. 6
  int week = 0;            // kMonthWeekDay: 1 .. 5
  int month = 0;           // kMonthWeekDay: 1 .. 12
  int32_t seconds = 7200;  // the time of day of the change, local (may be negative or past 24h)
  int32_t offset = 0;      // the offset from UTC of the time before the change, seconds east
};

// A POSIX TZ string read: its standard offset, and its daylight rules when
// it has them.
struct ZoneRules {
  int32_t standard_offset = 0;
  bool daylight = false;
  ZoneRule begins, ends;  // begins.offset is the standard one, ends.offset the daylight one
};

// The rules of one zone.
class Zone {
 public:
  // The zone that a TZ value names (nullptr: TZ unset), read as the C
  // library reads it; nullopt when that cannot be done with certainty.
  static std::optional<Zone> named(const char* tz);
  // A POSIX TZ string alone; nullopt when it does not read with certainty.
  static std::optional<Zone> from_rules(const char* text);

  // The offset from UTC (seconds east, as tm_gmtoff) at `seconds` after
  // 1970-01-01 00:00:00 UTC; nullopt for a time millions of years away,
  // where the C library's own arithmetic runs out of bounds.
  std::optional<int32_t> offset_at(int64_t seconds) const;
  // The stamp packed in this zone's local time, as host::pack_stamp packs
  // localtime_r's answer.
  host::PackedStamp pack(int64_t seconds) const;

 private:
  struct Type {
    int32_t offset;
    bool daylight;
  };
  struct Leap {
    int64_t at;
    int32_t correction;
  };
  // What the C library works out for a time: the type's offset and the
  // leap correction.
  struct Local {
    int32_t offset;
    int32_t correction;
  };
  Local local_at(int64_t seconds) const;
  bool read_file(int fd);

  std::vector<int64_t> transitions_;
  std::vector<uint8_t> types_of_;  // the type after each transition
  std::vector<Type> types_;
  std::vector<Leap> leaps_;
  std::optional<ZoneRules> rules_;  // a file's string after its last transition, or TZ's own
  bool from_file_ = false;
};

// Reads a POSIX TZ string, or nullopt when the C library would read it
// otherwise than these rules say (then nothing is certain). A text that it
// reads as no zone at all (no name, or no offset) is UTC.
std::optional<ZoneRules> read_zone_rules(const std::string& text);

// The zone of the process (TZ as it is at the first call): nullptr when it
// is not known with certainty. The first call reads it; make it on the
// listing's thread before any worker starts (start_read_ahead does).
const Zone* local_zone();

// Packs a host time in local time: by local_zone() when it is known, on any
// thread; otherwise by localtime_r, on the listing's thread only.
host::PackedStamp pack_local_stamp(std::time_t seconds);

}  // namespace vek::posix
