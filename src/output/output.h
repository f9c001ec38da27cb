// The listing output: writes one group of the entry table in the layout the
// options choose (vertical columns, horizontal rows, a comma stream, or one
// entry per line), each item plain, in the size form or as a long line, and
// releases every entry as it is written. Under -j instead each entry as one
// JSON object on a line of its own (json_lines.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/records.h"
#include "platform/platform.h"

namespace vek {

// Writes and releases the entries in slots 0 .. entry_count - 1.
void print_entries();

// The same for a group of its own (add_entry_to, table.h), appended to
// *text instead of written: exactly the bytes that print_entries would
// write, for the text stream (not under -j). On any thread, each with a
// group of its own; it reads nothing of `listing` but its settings.
void compose_entries(ListingState& group, std::string* text);

// The long line's attribute letter at `position` (0 to 5, "advshr": archive,
// directory, volume, system, hidden, read-only) for the attribute byte, or
// "-" when its bit is not set.
char attribute_letter(uint8_t attributes, int position);

// Writes the JSON line of one entry (its name block made by
// build_name_with_facts, table.h) in the group of listing.group_path; the
// entry is not released.
void print_json_line(const FileEntry& entry);

// Appends a component to a path as the JSON lines spell paths: after the
// host's separator (host_path_style), unless the path is empty, ends in
// one (a root) or is a drive designator alone ("c:" and x make "c:x").
void append_path_component(std::string* path, std::string_view name);

// The pieces of a JSON line, exposed for the tests.
//
// Appends `text` as a JSON string (RFC 8259), quotes included: '"', "\"
// and the controls U+0000-U+001F escaped (\n, \t, \r, \b, \f, else
// \u00xx), and U+007F-U+009F, U+2028 and U+2029 as \uxxxx as well; every
// other character of the text, read as UTF-8 whatever the locale, as it
// is. Each byte that is not part of a well-formed character becomes U+FFFD.
// Returns false when there was such a byte.
bool append_json_string(std::string* out, std::string_view text);

// Appends the bytes in base64 (RFC 4648, the standard alphabet, with
// padding).
void append_base64(std::string* out, std::string_view bytes);

// Appends the stamp as an RFC 3339 date and time in the zone whose offset
// from UTC is `offset_seconds` east (cut to whole minutes, as RFC 3339
// writes them): nine digits of the second's fraction and the offset, as
// 2026-12-22T09:14:03.123456789+00:00. A year outside 0000-9999 is written
// with its sign and all its digits (ISO 8601's expanded form: -0001,
// +10000).
void append_rfc3339(std::string* out, const ExactStamp& stamp, int32_t offset_seconds);

}  // namespace vek
