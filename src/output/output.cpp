// The four layouts (vertical columns, horizontal rows, the comma stream,
// one entry per line) and each item: plain, in the size form, or as a long
// line with attribute letters, size, date and time.
#include "output/output.h"

#include <cstring>
#include <string>

#include "base/records.h"
#include "table/table.h"

namespace vek {
namespace {

constexpr int kColumnGutter = 2;
constexpr int kSizeFieldWidth = 5;  // the block count and its space
constexpr std::string_view kAttributeLetters = "advshr";
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Months 0 and 13 to 15 have no name; three characters keep the columns.
constexpr const char* kNoMonthName = "???";

// Where a group's text goes: standard output, or a text that the listing
// writes later (compose_entries).
class Out {
 public:
  explicit Out(std::string* text) : text_(text) {}
  void write(std::string_view s) {
    if (text_ != nullptr) text_->append(s);
    else out_write(s);
  }
  void put(char c) {
    if (text_ != nullptr) text_->push_back(c);
    else out_char(c);
  }

 private:
  std::string* text_;
};

void write_entry(const ListingState& group, FileEntry* entry, Out& out);

// Widens column_width by the gutter (and the size field under -s) and
// answers how many columns fit; never fewer than one.
int column_count(ListingState& group) {
  group.column_width += kColumnGutter;
  if (options.opt_s) group.column_width += kSizeFieldWidth;
  int columns = listing.line_width / group.column_width;
  return columns < 1 ? 1 : columns;
}

void print_vertical_columns(ListingState& group, Out& out) {
  int columns = column_count(group);
  int64_t rows = (int64_t{group.entry_count} + columns - 1) / columns;
  for (int64_t row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      int64_t index = column * rows + row;
      if (index < group.entry_count) write_entry(group, group.entries[index], out);
    }
    out.put('\n');
  }
}

void print_horizontal_rows(ListingState& group, Out& out) {
  int columns = column_count(group);
  int next = 0;
  while (next < group.entry_count) {
    for (int column = 0; column < columns; ++column)
      if (next < group.entry_count) write_entry(group, group.entries[next++], out);
    out.put('\n');
  }
}

// The running width and the test are 16-bit unsigned, so a line width of -1
// reads as 65535; a name counts its display_width.
void print_comma_stream(ListingState& group, Out& out) {
  uint16_t running = 0;
  for (int i = 0; i < group.entry_count; ++i) {
    FileEntry* entry = group.entries[i];
    auto width = static_cast<uint16_t>(display_width(entry->name));
    if (static_cast<uint16_t>(running + width + 2) >= static_cast<uint16_t>(listing.line_width)) {
      out.put('\n');
      running = 0;
    }
    running = static_cast<uint16_t>(running + width + 2);
    out.write(entry->name);
    out.write(i == group.entry_count - 1 ? "\n" : ", ");
    release_entry(entry);
  }
  out.put('\n');
}

// The entries lie scattered over the heap, in the order of admission: each
// entry, and then its name, is fetched a few lines ahead of its own.
void print_one_per_line(ListingState& group, Out& out) {
  constexpr int kEntriesAhead = 16, kNamesAhead = 8;
  FileEntry** entries = group.entries;
  int count = group.entry_count;
  for (int i = 0; i < count; ++i) {
    if (i + kEntriesAhead < count) __builtin_prefetch(entries[i + kEntriesAhead]);
    if (i + kNamesAhead < count) __builtin_prefetch(entries[i + kNamesAhead]->name);
    write_entry(group, entries[i], out);
  }
}

bool in_column_layout() { return (options.opt_C || options.opt_x) && !options.opt_l; }

// An item of a column layout: `lead` (the size form's count) and the name,
// padded with spaces to column_width, the name measured as column_width is
// (display_width).
void print_padded(const ListingState& group, std::string_view lead, std::string_view name,
                  Out& out) {
  out.write(lead);
  out.write(name);
  for (auto n = static_cast<int64_t>(lead.size() + display_width(name)); n < group.column_width;
       ++n)
    out.put(' ');
}

// The fields of the size form and the long line are formatted by hand into
// a small buffer: one listing formats a hundred thousand of them.
class Field {
 public:
  void text(std::string_view t) {
    std::memcpy(end_, t.data(), t.size());
    end_ += t.size();
  }
  void character(char c) { *end_++ = c; }
  // `value` in decimal (or upper-case hex), right-aligned in at least
  // `width` characters, padded with `pad`.
  void number(uint64_t value, int width, char pad = ' ', unsigned base = 10) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0);
    for (int i = n; i < width; ++i) *end_++ = pad;
    while (n > 0) *end_++ = digits[--n];
  }
  std::string_view view() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

 private:
  char buffer_[96];  // the longest prefix of a long line is 6 + 20 + 16 + 7 + 2
  char* end_ = buffer_;
};

// A directory shows six spaces in the count's place; a device, whose size
// field holds its number, counts 0 blocks; a count above 99999 widens its
// field.
void print_size_form(const ListingState& group, const FileEntry& entry, Out& out) {
  Field count;
  if (entry.attributes & kAttrDirectory) {
    count.text("      ");
  } else {
    count.number((entry.attributes & kAttrDevice) ? 0 : block_count(entry.size), 5);
    count.character(' ');
  }
  if (in_column_layout()) {
    print_padded(group, count.view(), entry.name, out);
  } else {
    out.write(count.view());
    out.write(entry.name);
    out.put('\n');
  }
}

void print_long_line(const FileEntry& entry, Out& out) {
  Field line;
  if (entry.attributes & kAttrDevice) {
    line.text("DEVICE  ");
    line.number(entry.size, 8, '0', 16);
  } else {
    for (int i = 0; i < 6; ++i) line.character(attribute_letter(entry.attributes, i));
    line.number(entry.size, 10);
  }
  // Without a stamp, hyphens as wide as a date and a time; with one, the
  // time 00:00 too (a real midnight).
  if (entry.date == 0) {
    line.text("  -----------  --:--");
  } else {
    // The date's low nine bits are the month and the day whatever its
    // year, before 1980 (a negative date) too; the rest is the year.
    auto day_of_year = static_cast<unsigned>(entry.date & 0x1FF);
    unsigned month = day_of_year >> 5;
    line.text("  ");
    line.number(day_of_year & 0x1F, 2);
    line.character('-');
    line.text((month >= 1 && month <= 12) ? kMonthNames[month - 1] : kNoMonthName);
    line.character('-');
    int64_t year = int64_t{1980} + (entry.date >> 9);
    if (year < 0) line.character('-');
    line.number(static_cast<uint64_t>(year < 0 ? -year : year), 4, '0');
    line.text("  ");
    line.number(entry.time >> 11, 2, '0');
    line.character(':');
    line.number((entry.time >> 5) & 0x3F, 2, '0');
  }
  line.text("  ");
  out.write(line.view());
  out.write(entry.name);
  out.put('\n');
}

// One entry's item, then the entry released.
void write_entry(const ListingState& group, FileEntry* entry, Out& out) {
  if (options.opt_j) {
    print_json_line(*entry);
  } else if (options.opt_s) {
    print_size_form(group, *entry, out);
  } else if (options.opt_l) {
    print_long_line(*entry, out);
  } else if (options.opt_C || options.opt_x) {
    print_padded(group, {}, entry->name, out);
  } else {
    out.write(entry->name);
    out.put('\n');
  }
  release_entry(entry);
}

void write_entries(ListingState& group, Out& out) {
  if (options.opt_j || options.opt_l) print_one_per_line(group, out);
  else if (options.opt_C) print_vertical_columns(group, out);
  else if (options.opt_x) print_horizontal_rows(group, out);
  else if (options.opt_m) print_comma_stream(group, out);
  else print_one_per_line(group, out);
}

}  // namespace

char attribute_letter(uint8_t attributes, int position) {
  return (attributes & (0x20 >> position)) ? kAttributeLetters[static_cast<std::size_t>(position)]
                                           : '-';
}

// Under -j the layout letters add nothing: one JSON line an entry.
void print_entries() {
  Out out(nullptr);
  write_entries(listing, out);
}

void compose_entries(ListingState& group, std::string* text) {
  Out out(text);
  write_entries(group, out);
}

}  // namespace vek
