// The entry table: admits search results, composes each file's display
// name, and keeps one listing group sorted in a fixed table of kTableSlots
// slots (base/records.h, with FileEntry). table.cpp admits and orders;
// display_name.cpp composes the names.
//
// Each admitted file becomes one FileEntry and one display name, two heap
// blocks owned by the table until the group is printed; whoever writes an
// entry releases it right after (release_entry). A group with more admitted
// files than the table holds, or an entry the heap has no room for, ends the
// process with "vek: too many files" and status 1.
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

// Admits or turns away one search result; an admitted one is inserted at
// its sorted place. May end the process (see above).
void add_entry(const SearchRecord& found);

// The display name of a search result: name_prefix, the found name (or its
// rendering under -b or -q), lower-cased, then the marks of -F and -p.
// A heap string of exactly its length plus the NUL, or nullptr when the heap
// has no room.
char* build_display_name(const SearchRecord& found);

// The slot at which `entry` is to be inserted; entry_count is at least 1.
int find_slot(const FileEntry& entry);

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

// True when the text ends in .com, .exe, .cmd, .bat, .ksh or .csh (compared
// exactly; callers pass the lower-cased name).
bool is_executable_name(std::string_view text);

// Appends "/" for a directory under -F or -p, then "*" for an executable
// name under -F.
void append_marks(std::string* buffer, uint16_t attributes);

}  // namespace vek
