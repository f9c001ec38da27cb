// Local time without the C library's lock (local_time.h): the zone read as
// glibc reads it (tzset.c, tzfile.c), and its rules applied as glibc
// applies them.
#include "platform/posix/local_time.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/calendar.h"
#include "platform/platform.h"
#include "platform/posix/stamps.h"

namespace vek::posix {
namespace {

constexpr int64_t kDay = 86400;
// Beyond this many seconds from 1970 every stamp is held at the nearer end
// of what a packed date holds (some 3 million years away, where the C
// library's own rules arithmetic would overflow): the answer is that end
// whatever the offset.
constexpr int64_t kFarthest = 100'000'000'000'000;
// The most that a zone file may hold here; the largest real ones are some
// kilobytes.
constexpr std::size_t kMostFileBytes = 1 << 20;

constexpr const char* kDefaultZone = "/etc/localtime";
constexpr const char* kDefaultZoneDirectory = "/usr/share/zoneinfo";

// The first day of each month, counted from the first of the year.
constexpr int kMonthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int64_t year_of(int64_t seconds) { return civil_from_days(floor_divide(seconds, kDay)).year; }

// When the rule's change falls in `year`, in seconds from 1970, as glibc's
// compute_change reckons it (whose count of days starts at 1970 for every
// year before 1971).
int64_t change_time(const ZoneRule& rule, int year) {
  int64_t t = 0;
  if (year > 1970) {
    t = (int64_t{year - 1970} * 365 + ((year - 1) / 4 - 1970 / 4) -
         ((year - 1) / 100 - 1970 / 100) + ((year - 1) / 400 - 1970 / 400)) *
        kDay;
  }
  bool leap = is_leap_year(year);
  switch (rule.kind) {
    case ZoneRule::kJulianDay:
      t += int64_t{rule.day - 1} * kDay;
      if (rule.day >= 60 && leap) t += kDay;
      break;
    case ZoneRule::kDayOfYear: t += int64_t{rule.day} * kDay; break;
    case ZoneRule::kMonthWeekDay: {
      const int* month_start = &kMonthStarts[leap ? 1 : 0][rule.month];
      t += int64_t{month_start[-1]} * kDay;
      // Zeller's congruence: the day of the week of the month's first day.
      int m1 = (rule.month + 9) % 12 + 1;
      int yy0 = rule.month <= 2 ? year - 1 : year;
      int yy1 = yy0 / 100;
      int yy2 = yy0 % 100;
      int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      int d = rule.day - dow;
      if (d < 0) d += 7;
      for (int i = 1; i < rule.week; ++i) {
        if (d + 7 >= month_start[0] - month_start[-1]) break;
        d += 7;
      }
      t += int64_t{d} * kDay;
      break;
    }
  }
  return t - rule.offset + rule.seconds;
}

int32_t rules_offset(const ZoneRules& rules, int64_t seconds) {
  if (!rules.daylight) return rules.standard_offset;
  auto year = static_cast<int>(year_of(seconds));
  int64_t begins = change_time(rules.begins, year);
  int64_t ends = change_time(rules.ends, year);
  // South of the equator daylight time ends in the next year.
  bool daylight =
      begins > ends ? (seconds < ends || seconds >= begins) : (seconds >= begins && seconds < ends);
  return daylight ? rules.ends.offset : rules.begins.offset;
}

// --- Reading a POSIX TZ string as glibc's __tzset_parse_tz does ---

// What a step of the reading found.
enum class Read { kYes, kNo, kUnsure };

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// What sscanf's %hu would skip or take before the digits: where these
// stand, the C library reads what these rules do not.
bool scanf_would_differ(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '+' ||
         c == '-';
}

class RulesText {
 public:
  explicit RulesText(const char* text) : p_(text) {}

  char peek() const { return *p_; }
  char at(int i) const { return p_[i]; }
  bool done() const { return *p_ == '\0'; }
  void skip() { ++p_; }

  // A zone's name: three letters or more, or three or more of letters,
  // digits, "+" and "-" between "<" and ">".
  bool name() {
    const char* q = p_;
    while (is_letter(*q)) ++q;
    if (q - p_ >= 3) {
      p_ = q;
      return true;
    }
    q = p_;
    if (*q++ != '<') return false;
    const char* start = q;
    while (is_letter(*q) || is_digit(*q) || *q == '+' || *q == '-') ++q;
    if (*q != '>' || q - start < 3) return false;
    p_ = q + 1;
    return true;
  }

  // A %hu conversion: kNo when nothing converts here.
  Read number(unsigned* value) {
    if (scanf_would_differ(*p_)) return Read::kUnsure;
    if (!is_digit(*p_)) return Read::kNo;
    unsigned v = 0;
    int digits = 0;
    while (is_digit(*p_)) {
      if (++digits > 4) return Read::kUnsure;
      v = v * 10 + static_cast<unsigned>(*p_++ - '0');
    }
    *value = v;
    return Read::kYes;
  }

  // "%hu%n:%hu%n:%hu%n": hours, then minutes and seconds when a colon and
  // digits follow; kNo when not even the hours convert.
  Read clock(unsigned* hours, unsigned* minutes, unsigned* seconds) {
    Read r = number(hours);
    if (r != Read::kYes) return r;
    for (unsigned* field : {minutes, seconds}) {
      if (*p_ != ':') return Read::kYes;
      const char* colon = p_++;
      r = number(field);
      if (r == Read::kUnsure) return r;
      if (r == Read::kNo) {
        p_ = colon;  // %n stood before the colon
        return Read::kYes;
      }
    }
    return Read::kYes;
  }

 private:
  const char* p_;
};

// The offset of a rule, seconds east: "[+-]hh[:mm[:ss]]" counts west.
Read read_offset(RulesText* text, bool standard, int32_t* offset, int32_t standard_offset) {
  if (standard && !is_digit(text->peek()) && text->peek() != '+' && text->peek() != '-')
    return Read::kNo;
  int32_t sign = -1;
  if (text->peek() == '+' || text->peek() == '-') {
    sign = text->peek() == '-' ? 1 : -1;
    text->skip();
  }
  unsigned hours = 0, minutes = 0, seconds = 0;
  Read r = text->clock(&hours, &minutes, &seconds);
  if (r == Read::kUnsure) return r;
  if (r == Read::kNo) {
    if (standard) return Read::kNo;    // the standard offset defaults to 0, and the zone is UTC
    *offset = standard_offset + 3600;  // daylight time is an hour ahead
    return Read::kYes;
  }
  *offset = sign * static_cast<int32_t>(std::min(seconds, 59u) + std::min(minutes, 59u) * 60 +
                                        std::min(hours, 24u) * 3600);
  return Read::kYes;
}

// A rule's date and time: "Jn", "n" or "Mm.w.d", then "/time"; an empty
// one is the United States' rule. Anything that glibc reads only in part
// is unsure, as it leaves a rule half set.
Read read_rule(RulesText* text, bool begins, ZoneRule* rule) {
  if (text->peek() == ',') text->skip();
  if (text->peek() == 'J' || is_digit(text->peek())) {
    rule->kind = text->peek() == 'J' ? ZoneRule::kJulianDay : ZoneRule::kDayOfYear;
    if (rule->kind == ZoneRule::kJulianDay) {
      text->skip();
      if (!is_digit(text->peek())) return Read::kUnsure;
    }
    unsigned day = 0;
    while (is_digit(text->peek())) {
      day = day * 10 + static_cast<unsigned>(text->peek() - '0');
      if (day > 365) return Read::kUnsure;
      text->skip();
    }
    if (rule->kind == ZoneRule::kJulianDay && day == 0) return Read::kUnsure;
    rule->day = static_cast<int>(day);
  } else if (text->peek() == 'M') {
    text->skip();
    rule->kind = ZoneRule::kMonthWeekDay;
    unsigned fields[3];
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        if (text->peek() != '.') return Read::kUnsure;
        text->skip();
      }
      if (text->number(&fields[i]) != Read::kYes) return Read::kUnsure;
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 5 || fields[2] > 6)
      return Read::kUnsure;
    rule->month = static_cast<int>(fields[0]);
    rule->week = static_cast<int>(fields[1]);
    rule->day = static_cast<int>(fields[2]);
  } else if (text->done()) {
    rule->kind = ZoneRule::kMonthWeekDay;  // M3.2.0 and M11.1.0
    rule->month = begins ? 3 : 11;
    rule->week = begins ? 2 : 1;
    rule->day = 0;
  } else {
    return Read::kUnsure;
  }
  rule->seconds = 7200;
  if (!text->done() && text->peek() != '/' && text->peek() != ',') return Read::kUnsure;
  if (text->peek() != '/') return Read::kYes;
  text->skip();
  if (text->done()) return Read::kUnsure;
  int32_t sign = 1;
  if (text->peek() == '-') {
    sign = -1;
    text->skip();
  }
  unsigned hours = 2, minutes = 0, seconds = 0;
  if (text->clock(&hours, &minutes, &seconds) == Read::kUnsure) return Read::kUnsure;
  rule->seconds = sign * static_cast<int32_t>(hours * 3600 + minutes * 60 + seconds);
  return Read::kYes;
}

// --- Reading a TZif file as glibc's __tzfile_read does ---

class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t left() const { return size_ - at_; }
  std::size_t at() const { return at_; }
  bool skip(std::size_t n) {
    if (n > left()) return false;
    at_ += n;
    return true;
  }
  bool take(std::size_t n, const unsigned char** p) {
    if (n > left()) return false;
    *p = data_ + at_;
    at_ += n;
    return true;
  }
  bool u8(unsigned* v) {
    if (left() < 1) return false;
    *v = data_[at_++];
    return true;
  }
  // A big-endian signed number of `width` bytes (4 or 8).
  bool number(std::size_t width, int64_t* v) {
    const unsigned char* p;
    if (!take(width, &p)) return false;
    uint64_t u = 0;
    for (std::size_t i = 0; i < width; ++i) u = u << 8 | p[i];
    *v = width == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(u)))
                    : static_cast<int64_t>(u);
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Header {
  uint8_t version;
  int64_t isut, isstd, leaps, times, types, chars;
};

bool read_header(Bytes* in, Header* h) {
  const unsigned char* p;
  if (!in->take(20, &p) || std::memcmp(p, "TZif", 4) != 0) return false;
  h->version = p[4];
  for (int64_t* field : {&h->isut, &h->isstd, &h->leaps, &h->times, &h->types, &h->chars})
    if (!in->number(4, field)) return false;
  // Counts are unsigned 32-bit in the file.
  for (int64_t* field : {&h->isut, &h->isstd, &h->leaps, &h->times, &h->types, &h->chars})
    *field = static_cast<int64_t>(static_cast<uint32_t>(*field));
  return true;
}

bool read_all(int fd, std::string* text) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMostFileBytes)
    return false;
  text->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < text->size()) {
    ssize_t n = ::read(fd, text->data() + got, text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens the zone file that TZ's value names, as glibc looks for it: -1 when
// there is none (then the value is read as a TZ string).
int open_zone_file(const char* file) {
  std::string path;
  if (file[0] != '/') {
    const char* directory = std::getenv("TZDIR");
    if (directory == nullptr || directory[0] == '\0') directory = kDefaultZoneDirectory;
    path.assign(directory).append("/").append(file);
    file = path.c_str();
  }
  return ::open(file, O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::optional<ZoneRules> read_zone_rules(const std::string& value) {
  RulesText text(value.c_str());
  ZoneRules rules;
  // No name, or no offset: glibc leaves the zone UTC.
  if (!text.name()) return rules;
  int32_t standard = 0;
  Read r = read_offset(&text, true, &standard, 0);
  if (r == Read::kUnsure) return std::nullopt;
  if (r == Read::kNo) return rules;
  rules.standard_offset = standard;
  if (text.done()) return rules;
  // Daylight time: its name, perhaps its offset, and its two rules.
  if (!text.name()) return std::nullopt;
  int32_t daylight = 0;
  if (read_offset(&text, false, &daylight, standard) != Read::kYes) return std::nullopt;
  // No rules: glibc takes them from its "posixrules" file.
  if (text.done() || (text.peek() == ',' && text.at(1) == '\0')) return std::nullopt;
  rules.daylight = true;
  rules.begins.offset = standard;
  rules.ends.offset = daylight;
  if (read_rule(&text, true, &rules.begins) != Read::kYes) return std::nullopt;
  if (read_rule(&text, false, &rules.ends) != Read::kYes) return std::nullopt;
  // Whatever follows, glibc reads in ways that these rules do not.
  if (!text.done()) return std::nullopt;
  return rules;
}

bool Zone::read_file(int fd) {
  std::string content;
  if (!read_all(fd, &content)) return false;
  Bytes in(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  Header h;
  if (!read_header(&in, &h)) return false;
  if (h.isstd > h.types || h.isut > h.types) return false;
  std::size_t width = 4;
  if (h.version != 0) {
    // The version 1 data comes first; the 64-bit data follows its own header.
    std::size_t v1 = static_cast<std::size_t>(h.times * 5 + h.types * 6 + h.chars + h.leaps * 8 +
                                              h.isstd + h.isut);
    if (!in.skip(v1) || !read_header(&in, &h)) return false;
    if (h.isstd > h.types || h.isut > h.types) return false;
    width = 8;
  }
  // glibc asserts that a zone without transitions has one type.
  if (h.types == 0 || (h.times == 0 && h.types != 1)) return false;
  std::size_t footer = 0;  // the bytes after the data, when the data is 64-bit
  if (width == 8) {
    auto data = static_cast<std::size_t>(h.times * 9 + h.types * 6 + h.chars + h.leaps * 12 +
                                         h.isstd + h.isut);
    if (in.left() < data) return false;
    footer = in.left() - data;
    // glibc reads no file whose string, newlines included, is under two
    // bytes.
    if (footer < 2) return false;
  }
  transitions_.resize(static_cast<std::size_t>(h.times));
  types_of_.resize(static_cast<std::size_t>(h.times));
  for (int64_t& t : transitions_)
    if (!in.number(width, &t)) return false;
  for (uint8_t& type : types_of_) {
    unsigned v;
    if (!in.u8(&v) || v >= h.types) return false;
    type = static_cast<uint8_t>(v);
  }
  types_.resize(static_cast<std::size_t>(h.types));
  for (Type& type : types_) {
    int64_t offset;
    unsigned daylight, name;
    if (!in.number(4, &offset) || !in.u8(&daylight) || !in.u8(&name)) return false;
    if (daylight > 1 || name > h.chars) return false;
    type = {static_cast<int32_t>(offset), daylight == 1};
  }
  if (!in.skip(static_cast<std::size_t>(h.chars))) return false;
  leaps_.resize(static_cast<std::size_t>(h.leaps));
  for (Leap& leap : leaps_) {
    int64_t correction;
    if (!in.number(width, &leap.at) || !in.number(4, &correction)) return false;
    leap.correction = static_cast<int32_t>(correction);
  }
  if (!in.skip(static_cast<std::size_t>(h.isstd + h.isut))) return false;
  from_file_ = true;
  if (width == 4) return true;
  // The TZ string between the newline that opens the rest and its last byte
  // (glibc checks the first newline, not the last).
  const unsigned char* rest;
  if (!in.take(footer, &rest)) return false;
  if (rest[0] != '\n') return true;
  std::string tz_string(reinterpret_cast<const char*>(rest + 1), footer - 2);
  tz_string.resize(std::strlen(tz_string.c_str()));  // a C string: it ends at a NUL
  if (tz_string.empty()) return true;
  std::optional<ZoneRules> rules = read_zone_rules(tz_string);
  if (!rules) return false;
  rules_ = *rules;
  return true;
}

std::optional<Zone> Zone::named(const char* tz) {
  // A program running set-user-ID reads zone files only from certain
  // places: not worth following.
  if (::getauxval(AT_SECURE) != 0) return std::nullopt;
  if (tz != nullptr && tz[0] == '\0') tz = "Universal";
  if (tz != nullptr && tz[0] == ':') ++tz;
  bool fallback = tz == nullptr;
  if (fallback) tz = kDefaultZone;
  Zone zone;
  if (tz[0] == '\0') return from_rules("");  // UTC
  int fd = open_zone_file(tz);
  if (fd >= 0) {
    bool read = false;
    try {
      read = zone.read_file(fd);
    } catch (const std::bad_alloc&) {
    }
    ::close(fd);
    if (!read) return std::nullopt;
    return zone;
  }
  // No file: the system's default missing is UTC; anything else is read as
  // a TZ string.
  if (fallback || std::strcmp(tz, kDefaultZone) == 0) return from_rules("");
  return from_rules(tz);
}

std::optional<Zone> Zone::from_rules(const char* text) {
  std::optional<ZoneRules> rules;
  try {
    rules = read_zone_rules(text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!rules) return std::nullopt;
  Zone zone;
  zone.rules_ = *rules;
  return zone;
}

Zone::Local Zone::local_at(int64_t seconds) const {
  Local local{0, 0};
  if (!from_file_) {
    local.offset = rules_ ? rules_offset(*rules_, seconds) : 0;
    return local;
  }
  if (transitions_.empty() || seconds < transitions_.front()) {
    // The first type that is not daylight time (or the first of all).
    std::size_t i = 0;
    while (i < types_.size() && types_[i].daylight) ++i;
    if (i == types_.size()) i = 0;
    local.offset = types_[i].offset;
  } else if (seconds >= transitions_.back()) {
    local.offset = rules_ ? rules_offset(*rules_, seconds) : types_[types_of_.back()].offset;
  } else {
    auto next = std::upper_bound(transitions_.begin(), transitions_.end(), seconds);
    local.offset =
        types_[types_of_[static_cast<std::size_t>(next - transitions_.begin()) - 1]].offset;
  }
  // The leap seconds: the correction of the latest at or before the time.
  // (At a leap second itself the C library says second 60, which a packed
  // stamp holds as 59, as it holds the second before: nothing to count.)
  std::size_t i = leaps_.size();
  do {
    if (i-- == 0) return local;
  } while (seconds < leaps_[i].at);
  local.correction = leaps_[i].correction;
  return local;
}

std::optional<int32_t> Zone::offset_at(int64_t seconds) const {
  if (seconds > kFarthest || seconds < -kFarthest) return std::nullopt;
  return local_at(seconds).offset;
}

host::PackedStamp Zone::pack(int64_t seconds) const {
  if (seconds > kFarthest) return host::pack_fields(host::kLastPackedYear, 12, 31, 23, 59, 58);
  if (seconds < -kFarthest) return host::pack_fields(host::kFirstPackedYear, 1, 1, 0, 0, 0);
  Local local = local_at(seconds);
  int64_t t = seconds + local.offset - local.correction;
  int64_t days = floor_divide(t, kDay);
  auto second_of_day = static_cast<int>(t - days * kDay);
  CivilDate date = civil_from_days(days);
  int second = second_of_day % 60;
  // Within kFarthest the year fits an int; pack_fields holds a year beyond
  // the packed ones at the nearer end.
  return host::pack_fields(static_cast<int>(date.year), date.month, date.day, second_of_day / 3600,
                           second_of_day / 60 % 60, second);
}

const Zone* local_zone() {
  static const std::optional<Zone> zone = Zone::named(std::getenv("TZ"));
  return zone ? &*zone : nullptr;
}

host::PackedStamp pack_local_stamp(std::time_t seconds) {
  if (const Zone* zone = local_zone()) return zone->pack(seconds);
  return host::pack_stamp(seconds);
}

}  // namespace vek::posix

namespace vek {

// The zone that TZ names, or where its rules are not known with certainty
// the C library's; a stamp too far away for its calendar is given as UTC.
int32_t utc_offset_at(int64_t seconds) {
  if (const posix::Zone* zone = posix::local_zone())
    if (std::optional<int32_t> offset = zone->offset_at(seconds)) return *offset;
  return c_library_offset_at(seconds);
}

}  // namespace vek
