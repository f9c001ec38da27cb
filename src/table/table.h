// The entry table: admits search results, composes each file's display
// name, and holds one listing group, in display order once it is complete,
// in a table that starts at kTableSlots slots and grows as the group needs
// (base/records.h, with FileEntry). table.cpp admits and orders, with the
// order worked out in slot_order.cpp; display_name.cpp composes the names;
// entry_facts.cpp keeps what the -j listing writes beside them;
// characters.cpp reads the characters of a name in UTF-8.
//
// Each admitted file becomes one FileEntry and one display name, two heap
// blocks owned by the table until the group is printed; whoever writes an
// entry releases it right after (release_entry). The table grows as a group
// needs. An entry, or a growth of the table, that the heap has no room for
// ends the process with "vek: too many files" and status 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/records.h"
#include "platform/platform.h"

namespace vek {

// Ends the run as a group that the heap has no room for does: "vek: too
// many files" on standard error, status 1, after what was listed before.
// The listing ends so wherever its memory runs out.
[[noreturn]] void too_many_files();

// What add_entry reads of a search result under the options in force:
// what a listing scan must ask its search for.
SearchFields search_fields_needed();

// Admits or turns away one search result; an admitted one joins the group
// after those admitted before it. May end the process (see above).
void add_entry(const SearchRecord& found);

// The same for a group of its own (the read ahead's threads compose groups
// so, each in a listing state of its own): false, with the group as it
// was, when the heap has no room. It reads nothing of `listing` but the
// settings that the start fixed (line_width, the character devices, the
// locale), and the options.
bool add_entry_to(ListingState& group, const SearchRecord& found);

// Adds an entry built elsewhere at the end of the group (the tests of the
// layouts build their own); false when the table is full and the heap has
// no room to grow it.
bool append_entry(FileEntry* entry);

// Puts the complete group in display order: the order that inserting each
// entry in turn, as it was admitted, at find_slot's place gives. May end
// the process (see above).
void order_entries();
// The same for a group of its own; false when the heap has no room.
bool order_entries_of(ListingState& group);

// The display name of a search result: name_prefix, the found name (or its
// rendering under -b or -q), lower-cased, then the marks of -F and -p.
// A heap string of exactly its length plus the NUL, or nullptr when the heap
// has no room.
char* build_display_name(const SearchRecord& found);
char* build_display_name(const SearchRecord& found, std::string_view prefix);
// The same composed in a buffer that the next composition on the same
// thread reuses; with `prefix` in the place of name_prefix.
const std::string& compose_display_name(const SearchRecord& found, std::string_view prefix);

// What the -j listing writes of an entry beyond its FileEntry: every
// attribute bit (the kinds above the low byte too), the three exact
// stamps, the name as found, a symbolic link's target, and the directory
// part of a file operand as the JSON lines spell paths
// (listing.path_prefix, empty in a directory's group). Kept in the display
// name's own heap block, after its NUL, so that an entry still costs two
// blocks and a group holds each fact once.
struct EntryFacts {
  uint16_t attributes = 0;
  std::optional<ExactStamp> modified, accessed, created;
  std::string_view name;
  std::string_view target;
  std::string_view directory;
};

// The display name of a search result (build_display_name) with the
// result's facts after it in the same block; nullptr when the heap has no
// room. add_entry makes every name so under -j.
char* build_name_with_facts(const SearchRecord& found);
// The same with the prefixes of `group` in the place of the listing's.
char* build_name_with_facts(const SearchRecord& found, const ListingState& group);

// The facts of an entry whose name build_name_with_facts made. The views
// point into the entry's name block.
EntryFacts entry_facts(const FileEntry& entry);

// The slot at which `entry` is to be inserted into a table in display order;
// entry_count is at least 1. The reference that order_entries keeps to.
int find_slot(const FileEntry& entry);

// The slot that find_slot's bisection gives a new record in a table of
// `entry_count` records in display order, when the records in slots 0 ..
// `before` - 1 belong ahead of it and those in `before` .. `through` - 1 tie
// with it (0 <= before <= through <= entry_count). 0 for an empty table.
uint32_t bisection_slot(uint32_t entry_count, uint32_t before, uint32_t through);

// Reorders entries[0 .. count - 1], given in the order in which they were
// admitted, into the order that inserting each in turn at find_slot's place
// would have left them in, in O(n log n) for a group of any size
// (slot_order.cpp). False, with the entries untouched, when the heap has no
// room for the work space.
bool order_as_inserted(FileEntry** entries, uint32_t count);

// Negative when `a` belongs before `b`, positive when after, 0 on a tie.
int compare_entries(const FileEntry& a, const FileEntry& b);

// A key of the entry's place in that order: when two entries' keys differ,
// the smaller one's entry belongs first; equal keys may still differ by
// compare_entries (names that share their first sixteen bytes).
struct OrderKey {
  uint64_t high = 0, low = 0;
  bool operator==(const OrderKey&) const = default;
  bool operator<(const OrderKey& other) const {
    return high != other.high ? high < other.high : low < other.low;
  }
};
OrderKey order_key(const FileEntry& entry);

// Releases the display name, then the entry.
void release_entry(FileEntry* entry);

// The 1024-byte blocks of a size, rounded up.
inline uint64_t block_count(uint64_t size) { return size / 1024 + (size % 1024 != 0 ? 1 : 0); }

// One character at the start of a UTF-8 text: its code point and its
// length in bytes, 1 to 4; length 0 when the text does not begin with a
// well-formed character (RFC 3629: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short), whose first byte is then one bad
// byte.
struct Utf8Character {
  char32_t code;
  int length;
};
Utf8Character decode_character(std::string_view text);

// Whether a terminal shows the character as a graphic one: every character
// but the C0 controls, the space, DEL, the C1 controls U+0080-U+009F, and
// those that reorder or hide text (U+200E, U+200F, U+2028-U+202E,
// U+2066-U+2069).
bool is_graphic_character(char32_t code);

// The columns that a terminal gives the character: 0 for the combining
// marks, the format characters but the soft hyphen, and the conjoining
// Hangul vowels and final consonants; 2 for the East Asian Wide and
// Fullwidth ones; 1 for every other (character_tables.h, generated from
// the Unicode data by make-character-tables).
int character_width(char32_t code);

// The columns of a UTF-8 text: the sum of its characters' widths, one for
// each malformed byte (a terminal shows it as one replacement character)
// and for each control character.
std::size_t text_columns(std::string_view text);

// The name itself when neither -b nor -q is on; otherwise its rendering,
// every byte outside 0x21-0x7E shown as "\ddd" (octal) under -b or "?" under
// -q alone. When names are UTF-8 (listing.locale_is_utf8), a well-formed
// character that is graphic (is_graphic_character) is copied whole, and only
// the bytes of the others, and malformed bytes, are rendered so. The
// rendering stays valid until the next call on the same thread.
std::string_view render_name(std::string_view name);

// Writes the control bytes of the text as "?", so that no name written to a
// terminal can move its cursor, retitle or clear it: 0x01-0x1F, 0x7F and the
// C1 controls. Where names are not UTF-8 these are the bytes 0x80-0x9F;
// where they are, each byte of a well-formed U+0080-U+009F and a malformed
// byte 0x80-0x9F, never a byte of another well-formed character (the 0x9B of
// U+015B).
void mask_control_bytes(std::string* text);

// How many columns a terminal gives a display name as written: where names
// are UTF-8, its characters' widths (text_columns), else one a byte.
inline std::size_t display_width(std::string_view name) {
  return listing.locale_is_utf8 ? text_columns(name) : name.size();
}

// True when the text ends in .com, .exe, .cmd, .bat, .ksh or .csh (compared
// exactly; callers pass the lower-cased name).
bool is_executable_name(std::string_view text);

// Appends "/" for a directory under -F or -p, then "*" for an executable
// name under -F.
void append_marks(std::string* buffer, uint16_t attributes);

}  // namespace vek
