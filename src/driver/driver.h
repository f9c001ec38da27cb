// The listing driver: the line width, the option phase, the two passes over
// the operands, directory listings with their headers and "total" lines, and
// the -R walk; the option letters and the help text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/table.h"

namespace vek {

// The option flags: 0 at start, only ever set to 1.
struct Options {
  uint8_t opt_a, opt_A, opt_b, opt_c, opt_C, opt_d, opt_F, opt_l, opt_m,
      opt_p, opt_q, opt_r, opt_R, opt_s, opt_t, opt_u, opt_x;
};
extern Options options;

// The record that every listing subsystem shares.
struct ListingState {
  std::array<FileEntry*, kTableSlots> entries;  // kept sorted
  std::string name_prefix;  // lower-cased directory part of a file operand
  int16_t line_width;       // COLUMNS (or 80) minus 1
  // The longest display name of the group, widened by the column layouts.
  // Held in 32 bits so that no name is long enough to wrap it.
  int32_t column_width;
  uint16_t show_headers;
  int16_t entry_count;
  // 1024-byte blocks of the files admitted since the last reset; 64 bits,
  // so that the total of a large disk is never cut.
  uint64_t total_blocks;
};
extern ListingState listing;

// The listing: argv[0] is the program's name and is not used. Returns the
// exit status, 0.
int main(int argc, char** argv);

void list_file_operand(std::string_view operand);
void list_directory(std::string_view path);
void set_name_prefix(std::string_view operand);
int is_directory_operand(std::string_view operand);
int has_wildcard(std::string_view operand);

// The value of COLUMNS read as the listing reads it: leading blanks and
// tabs skipped, an optional sign, the decimal digits up to the first other
// character, the low 16 bits taken as a signed number.
int16_t parse_columns(std::string_view text);

// Applies one string of option letters; ends the process for "h" (status 0)
// and for a rejected byte (status 1). Afterwards sets opt_q when standard
// output is a character device.
void parse_flags(std::string_view flags);

// Writes the help text on standard output.
void usage();

}  // namespace vek
