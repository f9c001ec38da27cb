// The entry table: admits search results, composes each file's display
// name, and holds one listing group, in display order once it is complete,
// in a table that starts at kTableSlots slots and grows as the group needs
// (base/records.h, with FileEntry). table.cpp admits and orders, with the
// order worked out in slot_order.cpp; display_name.cpp composes the names.
//
// Each admitted file becomes one FileEntry and one display name, two heap
// blocks owned by the table until the group is printed; whoever writes an
// entry releases it right after (release_entry). The table grows as a group
// needs. An entry, or a growth of the table, that the heap has no room for
// ends the process with "vek: too many files" and status 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/records.h"
#include "platform/platform.h"

namespace vek {

// What add_entry reads of a search result under the options in force:
// what a listing scan must ask its search for.
SearchFields search_fields_needed();

// Admits or turns away one search result; an admitted one joins the group
// after those admitted before it. May end the process (see above).
void add_entry(const SearchRecord& found);

// Adds an entry built elsewhere at the end of the group (the tests of the
// layouts build their own); false when the table is full and the heap has
// no room to grow it.
bool append_entry(FileEntry* entry);

// Puts the complete group in display order: the order that inserting each
// entry in turn, as it was admitted, at find_slot's place gives. May end
// the process (see above).
void order_entries();

// The display name of a search result: name_prefix, the found name (or its
// rendering under -b or -q), lower-cased, then the marks of -F and -p.
// A heap string of exactly its length plus the NUL, or nullptr when the heap
// has no room.
char* build_display_name(const SearchRecord& found);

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

// Releases the display name, then the entry.
void release_entry(FileEntry* entry);

// The 1024-byte blocks of a size, rounded up.
inline uint64_t block_count(uint64_t size) { return size / 1024 + (size % 1024 != 0 ? 1 : 0); }

// The name itself when neither -b nor -q is on; otherwise its rendering,
// every byte outside 0x21-0x7E shown as "\ddd" (octal) under -b or "?" under
// -q alone. The rendering stays valid until the next call.
std::string_view render_name(std::string_view name);

// Writes the control bytes 0x01-0x1F and 0x7F of the text as "?", so that
// no name written to a terminal can move its cursor, retitle or clear it.
void mask_control_bytes(std::string* text);

// True when the text ends in .com, .exe, .cmd, .bat, .ksh or .csh (compared
// exactly; callers pass the lower-cased name).
bool is_executable_name(std::string_view text);

// Appends "/" for a directory under -F or -p, then "*" for an executable
// name under -F.
void append_marks(std::string* buffer, uint16_t attributes);

}  // namespace vek
