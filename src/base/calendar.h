// The proleptic Gregorian calendar in days: a civil date from a count of
// days since 1970-01-01 and back, for any year that 64 bits hold in
// seconds. Pure arithmetic (the algorithms of H. Hinnant's "chrono-
// compatible low-level date algorithms"), so that no C library's range or
// time zone limits a stamp written as a date.
#pragma once

#include <cstdint>

namespace vek {

struct CivilDate {
  int64_t year;  // astronomical: 0 is 1 BC, -1 is 2 BC
  int month;     // 1 .. 12
  int day;       // 1 .. 31
};

// The division that rounds toward negative infinity.
constexpr int64_t floor_divide(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr CivilDate civil_from_days(int64_t days) {
  // From the year 0 on, for the next five million years, in 32 bits
  // unsigned: the stamps of every volume, at a third of the cost.
  if (days >= -719468 && days < INT32_MAX - 719468) {
    auto z = static_cast<uint32_t>(days + 719468);
    uint32_t era = z / 146097;
    uint32_t day_of_era = z - era * 146097;
    uint32_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    uint32_t shifted_month = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    int64_t year = int64_t{year_of_era} + int64_t{era} * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
  }
  int64_t z = days + 719468;
  int64_t era = floor_divide(z, 146097);
  int64_t day_of_era = z - era * 146097;  // 0 .. 146096
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

constexpr int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = floor_divide(year, 400);
  int64_t year_of_era = year - era * 400;  // 0 .. 399
  int64_t shifted_month = month > 2 ? month - 3 : month + 9;
  int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11017);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);
static_assert(civil_from_days(days_from_civil(-4713, 11, 24)).month == 11);

}  // namespace vek
