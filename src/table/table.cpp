// The entry table's admission and order: which search results are listed,
// what each entry keeps of its result, and where it goes in the table.
#include "table/table.h"

#include <cstdint>
#include <cstring>

#include "base/records.h"
#include "base/text.h"

namespace vek {

void too_many_files() {
  err_write("vek: too many files\n");
  DosExit(1);
}

namespace {

// -a admits everything but, with -A, "." and ".."; -A admits every name but
// "." and "..", dot files included, as its help line says.
bool admitted(const SearchRecord& found) {
  bool hidden_or_system = (found.attributes & (kAttrHidden | kAttrSystem)) != 0;
  if (hidden_or_system && !options.opt_a && !options.opt_A) return false;
  if (is_dot_name(found.name)) return options.opt_a && !options.opt_A;
  bool dot_name = !found.name.empty() && found.name[0] == '.';
  if (dot_name && !options.opt_a && !options.opt_A) return false;
  return true;
}

// -c wins over -u; time and date always come from the same stamp.
void take_chosen_stamp(const SearchRecord& found, FileEntry* entry) {
  if (options.opt_c) {
    entry->time = found.creation_time;
    entry->date = found.creation_date;
  } else if (options.opt_u) {
    entry->time = found.access_time;
    entry->date = found.access_date;
  } else {
    entry->time = found.write_time;
    entry->date = found.write_date;
  }
}

// Makes room for one more entry: the table starts at kTableSlots and
// doubles when full. False when it holds kMostEntries already or the heap
// has no room for the larger table (the smaller one is kept then).
bool reserve_slot(ListingState& group) {
  if (group.entry_count < group.entry_capacity) return true;
  if (group.entry_capacity >= kMostEntries) return false;
  int64_t capacity = group.entry_capacity == 0 ? kTableSlots : int64_t{group.entry_capacity} * 2;
  if (capacity > kMostEntries) capacity = kMostEntries;
  void* grown =
      heap_reallocate(group.entries, static_cast<std::size_t>(capacity) * sizeof(FileEntry*));
  if (grown == nullptr) return false;
  group.entries = static_cast<FileEntry**>(grown);
  group.entry_capacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

// The name and the directory bit are always read. The attribute byte is
// shown only by -l; sizes by -s (and the "total" line of -l); stamps order
// -t (only the one that take_chosen_stamp picks); hidden and system decide
// admission unless -a or -A admits them all. -j writes every attribute,
// the size, the three stamps as the volume keeps them and a link's target;
// its packed stamp serves -t alone.
SearchFields search_fields_needed() {
  unsigned stamp = options.opt_c   ? kSearchFieldsCreationStamp
                   : options.opt_u ? kSearchFieldsAccessStamp
                                   : kSearchFieldsWriteStamp;
  unsigned fields = kSearchFieldsNames;
  if (options.opt_j)
    fields = kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored |
             kSearchFieldsExactStamps | kSearchFieldsLinkTarget;
  else if (options.opt_l)
    fields = kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored | stamp;
  if (options.opt_s) fields |= kSearchFieldsSizes;
  if (options.opt_t) fields |= stamp;
  if (!options.opt_a && !options.opt_A) fields |= kSearchFieldsStored;
  return static_cast<SearchFields>(fields);
}

void add_entry(const SearchRecord& found) {
  if (!add_entry_to(listing, found)) too_many_files();
}

bool add_entry_to(ListingState& group, const SearchRecord& found) {
  if (!admitted(found)) return true;
  if (!reserve_slot(group)) return false;
  auto* entry = static_cast<FileEntry*>(heap_allocate(sizeof(FileEntry)));
  if (entry == nullptr) return false;
  entry->name = options.opt_j ? build_name_with_facts(found, group)
                              : build_display_name(found, group.name_prefix);
  if (entry->name == nullptr) {
    heap_release(entry);
    return false;
  }
  entry->attributes = static_cast<uint8_t>(found.attributes & 0xFF);
  entry->size = (found.attributes & kAttrDirectory) ? 0 : found.size;
  take_chosen_stamp(found, entry);
  // A directory's blocks come from the size that the search reported; a
  // device's size field holds its number, and it has no blocks.
  if (!(found.attributes & kAttrDevice)) group.total_blocks += block_count(found.size);

  // In the order of admission; order_entries sorts the complete group.
  group.entries[group.entry_count++] = entry;

  // Measured as a terminal shows it: in columns where names are UTF-8.
  auto width = static_cast<int32_t>(display_width(entry->name));
  if (width > group.column_width) group.column_width = width;
  return true;
}

bool append_entry(FileEntry* entry) {
  if (!reserve_slot(listing)) return false;
  listing.entries[listing.entry_count++] = entry;
  return true;
}

// The work space for the order comes from the heap too; without it the
// group cannot be listed, as with an entry that does not fit.
void order_entries() {
  if (!order_entries_of(listing)) too_many_files();
}

bool order_entries_of(ListingState& group) {
  return order_as_inserted(group.entries, static_cast<uint32_t>(group.entry_count));
}

// A bisection that remembers the last probed slot; a tie puts the new
// record directly ahead of the one it ties with.
int find_slot(const FileEntry& entry) {
  int lo = 0;
  int hi = listing.entry_count;
  int last = listing.entry_count;
  for (;;) {
    int mid = (lo + hi) / 2;
    if (mid == last) return hi;
    last = mid;
    int c = compare_entries(entry, *listing.entries[mid]);
    if (c == 0) return mid;
    if (c > 0) lo = mid;
    else hi = mid;
  }
}

namespace {

// The date's place in the order of time: a missing stamp (0) is older than
// any real one, the years before 1980 (negative dates) included.
int64_t date_order(int32_t date) { return date == 0 ? INT64_MIN : date; }

}  // namespace

int compare_entries(const FileEntry& a, const FileEntry& b) {
  int c;
  if (options.opt_t) {
    // Newest first; equal stamps tie, never falling back to the names.
    int64_t a_date = date_order(a.date), b_date = date_order(b.date);
    if (a_date != b_date) c = a_date > b_date ? -1 : 1;
    else if (a.time != b.time) c = a.time > b.time ? -1 : 1;
    else c = 0;
  } else {
    c = std::strcmp(a.name, b.name);  // compares unsigned bytes
  }
  return options.opt_r ? -c : c;
}

OrderKey order_key(const FileEntry& entry) {
  OrderKey key;
  if (options.opt_t) {
    // The date's place (a missing stamp first, as date_order puts it),
    // then the time; newest first.
    uint64_t when = entry.date == 0
                        ? 0
                        : static_cast<uint64_t>(static_cast<int64_t>(entry.date) - INT32_MIN + 1);
    key.high = ~((when << 16) | entry.time);
  } else {
    // The first sixteen bytes, big-endian, zeros past the end: keys that
    // differ order as strcmp does.
    const auto* name = reinterpret_cast<const unsigned char*>(entry.name);
    for (uint64_t* word : {&key.high, &key.low}) {
      for (int i = 0; i < 8; ++i) {
        *word = *word << 8 | *name;
        if (*name != 0) ++name;
      }
    }
  }
  if (options.opt_r) {
    key.high = ~key.high;
    key.low = ~key.low;
  }
  return key;
}

void release_entry(FileEntry* entry) {
  heap_release(entry->name);
  heap_release(entry);
}

}  // namespace vek
