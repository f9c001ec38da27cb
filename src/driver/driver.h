// The listing driver: the line width, the option phase, the two passes over
// the operands, directory listings with their headers and "total" lines, and
// the -R walk; the option letters and the help text. The driver owns the
// shared records of base/records.h: `options` is defined with the letters
// (flags.cpp), `listing` with the listing (driver.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/records.h"

namespace vek {

// The listing: argv[0] is the program's name and is not used. Returns the
// exit status: 0, or 1 when a directory could not be read ("NAME : cannot
// read" on standard error). `found_paths`, when given, holds beside each
// operand that path expansion found the found path (base/text.h) by which
// its searches find that very entry; the operand is what the listing shows
// of it. An empty one, or none: the operand is searched for as it stands.
int main(int argc, char** argv, const std::string_view* found_paths = nullptr);

// Each takes the operand as shown and, for one that expansion found, its
// found path (empty: none). A found operand is never taken for a pattern
// or a root.
void list_file_operand(std::string_view operand, std::string_view found = {});
void list_directory(std::string_view path, std::string_view found = {});
void set_name_prefix(std::string_view operand, std::string_view found = {});
// Under -j: stores the operand's directory part, spelled as the JSON lines
// spell paths, in path_prefix.
void set_path_prefix(std::string_view operand, std::string_view found = {});
// True when the operand names a directory to list (never under -d): a root,
// or an entry with the directory bit.
bool is_directory_operand(std::string_view operand, std::string_view found = {});
// True when the operand holds a search wildcard ("*" or "?"); "[" does not
// count.
bool has_wildcard(std::string_view operand);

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
