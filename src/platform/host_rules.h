// Rules that every implementation of the platform layer applies in the same
// way: how a search path is read, how a name matches a search pattern, how a
// host stamp becomes a packed DOS stamp, how stored DOS attributes are read,
// and how the host's arguments become the command-line block. Internal to
// the platform layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::host {

// A search path taken apart.
struct SearchPath {
  bool on_this_drive = true;  // false: a drive letter other than C
  bool absolute = false;      // starts at the root
  std::vector<std::string_view> directories;  // the components before the last
  std::string_view last;      // the last component; empty for a bare root
  bool names_directory = false;  // the path ended in a separator
};

SearchPath parse_search_path(std::string_view path);

// Equal with A-Z mapped to a-z on both sides.
bool equal_folded(std::string_view a, std::string_view b);

// "*" any run, "?" any one character, letters without regard to case; a
// pattern that ends in ".*" also matches a name without a dot.
bool search_name_matches(std::string_view pattern, std::string_view name);

struct PackedStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};
// Local time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58,
// seconds halved.
PackedStamp pack_stamp(std::time_t seconds);
PackedStamp pack_fields(int year, int month, int day, int hour, int minute,
                        int second);

// The stored DOS attributes of an SMB share (user.DOSATTRIB).
struct StoredAttributes {
  std::optional<uint8_t> attributes;   // only 0x01, 0x02, 0x04, 0x20
  std::optional<std::time_t> creation;  // seconds since 1970, UTC
};
StoredAttributes decode_dos_attributes(std::string_view value);

// One host argument as it goes into the argument text: as it stands when it
// holds no whitespace and no quote character, else quoted so that the
// tokenizer gives it back whole and byte for byte.
void append_encoded_argument(std::string* text, std::string_view argument);
// argv[1].. encoded and joined by one space each.
std::string encode_argument_text(int argc, char** argv);

// Flushes standard output; when it (or an earlier write) failed, says so on
// standard error and turns a status of 0 into 1. Returns the status to end
// the process with. DosExit (exit.cpp) calls it.
int finish_standard_output(int status);

}  // namespace vek::host
