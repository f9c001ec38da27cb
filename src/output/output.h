// The listing output: writes one group of the entry table in the layout the
// options choose (vertical columns, horizontal rows, a comma stream, or one
// entry per line), each item plain, in the size form or as a long line, and
// releases every entry as it is written.
#pragma once

#include "base/records.h"

namespace vek {

// Writes and releases the entries in slots 0 .. entry_count - 1.
void print_entries();

// Writes one entry's item, then releases it.
void print_entry(FileEntry* entry);

}  // namespace vek
