// The records that every subsystem of the listing reads: the option flags,
// the entry that the table holds for each listed file, and the listing
// state that the driver, the table and the output share. They live on the
// ground floor so that the table and the output read them without pointing
// up at the driver; the driver owns them and defines `options` and
// `listing`.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// The option flags: 0 at start, only ever set to 1.
struct Options {
  uint8_t opt_a, opt_A, opt_b, opt_c, opt_C, opt_d, opt_F, opt_j, opt_l, opt_m, opt_p, opt_q, opt_r,
      opt_R, opt_s, opt_t, opt_u, opt_x;
};
extern Options options;

// The entry table's first size; it doubles whenever a group needs more
// slots.
inline constexpr int32_t kTableSlots = 1024;
// The most entries one group can hold: counts are 32-bit.
inline constexpr int32_t kMostEntries = INT32_MAX;

// One listed file, as the table holds it until the group is printed.
struct FileEntry {
  // The display name, a NUL-terminated heap string; under -j the entry's
  // facts for its JSON line follow the NUL in the same block (table.h,
  // entry_facts).
  char* name;
  uint64_t size;  // bytes; 0 for a directory
  // The chosen stamp, packed as a search record's (platform.h): the date
  // widened so that years before 1980 and after 2107 keep their place;
  // 0 when the volume keeps no such stamp.
  int32_t date;
  uint16_t time;
  uint8_t attributes;  // the low byte of the search result's attributes
};

// The record that every listing subsystem shares.
struct ListingState {
  // The group: slots 0 .. entry_count - 1 of entry_capacity slots on the
  // platform heap, grown as a group needs and kept for the next group. In
  // the order of admission while the group is collected, in display order
  // once order_entries has run.
  FileEntry** entries = nullptr;
  int32_t entry_capacity = 0;
  std::string name_prefix;  // lower-cased directory part of a file operand
  // Under -j: the directory part of the current file operand spelled as
  // the JSON lines spell paths (each component as the disk has it, the
  // host's separator), which each of its entries keeps; and the directory
  // that the group lists, spelled so, when it lists one (group_listed 1;
  // 0 for the group of file operands). One copy for the whole group.
  std::string path_prefix;
  std::string group_path;
  uint8_t group_listed;
  int16_t line_width;  // COLUMNS (or 80) minus 1
  // The longest display name of the group, widened by the column layouts.
  // Held in 32 bits so that no name is long enough to wrap it.
  int32_t column_width;
  uint16_t show_headers;
  // Standard output is a character device (a terminal): names reach it
  // with their control bytes masked (mask_control_bytes).
  uint8_t output_is_character_device;
  // Standard error is one: the names in its messages are masked the same
  // way.
  uint8_t error_is_character_device;
  // The locale's character set is UTF-8: -b and -q keep the graphic
  // characters of names whole, the C1 controls are masked as characters,
  // and the layouts measure names in terminal columns. Taken once at start.
  uint8_t locale_is_utf8;
  int32_t entry_count;
  // 1024-byte blocks of the files admitted since the last reset; 64 bits,
  // so that the total of a large disk is never cut.
  uint64_t total_blocks;
};
extern ListingState listing;

}  // namespace vek
