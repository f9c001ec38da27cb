// The listing output: layouts, plain items, the size form and the long
// line, written from entries put straight into the table.
//
// Standard output is buffered by the platform layer and flushed only when
// the process ends, so every test prints in a child process that ends
// through DosExit, and reads what the child wrote.
#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "support/test_support.h"
#include "table/table.h"

namespace vek {
namespace {

using test_support::as_written;
using test_support::ChildRun;
using test_support::packed_date;
using test_support::packed_time;
using test_support::run_in_child;
using test_support::set_options;

std::string spaces(std::size_t n) { return std::string(n, ' '); }
std::string padded(std::string_view text, std::size_t width) {
  return std::string(text) + spaces(width > text.size() ? width - text.size() : 0);
}

struct Item {
  std::string name;
  uint64_t size = 0;
  uint8_t attributes = 0;
  int32_t date = 0;
  uint16_t time = 0;
};

// Puts the items into the table as the entry table would leave them: in
// the given (already sorted) order, column_width the longest name.
void fill_table(const std::vector<Item>& items) {
  listing.entry_count = 0;
  listing.column_width = 0;
  for (const Item& item : items) {
    auto* entry = static_cast<FileEntry*>(heap_allocate(sizeof(FileEntry)));
    entry->name = static_cast<char*>(heap_allocate(item.name.size() + 1));
    std::memcpy(entry->name, item.name.c_str(), item.name.size() + 1);
    entry->size = item.size;
    entry->attributes = item.attributes;
    entry->date = item.date;
    entry->time = item.time;
    ASSERT_TRUE(append_entry(entry));
    auto length = static_cast<int32_t>(item.name.size());
    if (length > listing.column_width) listing.column_width = length;
  }
}

std::vector<Item> named(const std::vector<std::string>& names) {
  std::vector<Item> items;
  for (const std::string& name : names) items.push_back({name});
  return items;
}

struct Group {
  std::string flags;
  int16_t line_width;
  std::vector<Item> items;
};

// Ends each group's output in the child; no group writes this byte.
constexpr char kGroupEnd = '\x1E';

std::vector<std::string> split_at(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

// Prints the groups one after the other in one child (a child per group
// would make the tests slow) and answers what each wrote.
std::vector<std::string> print_groups(const std::vector<Group>& groups) {
  ChildRun run = run_in_child([&] {
    for (const Group& group : groups) {
      set_options(group.flags);
      listing.line_width = group.line_width;
      fill_table(group.items);
      print_entries();
      out_char(kGroupEnd);
    }
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> outputs = split_at(run.out, kGroupEnd);
  EXPECT_EQ(outputs.size(), groups.size());
  outputs.resize(groups.size());
  return outputs;
}

std::string print_group(std::string_view flags, int16_t line_width,
                        const std::vector<Item>& items) {
  return print_groups({{std::string(flags), line_width, items}})[0];
}

class OutputTest : public testing::Test {
 protected:
  void SetUp() override { options = {}; }
  void TearDown() override { options = {}; }
};

const std::vector<std::string> kTen = {"alpha",   "bravo", "charlie", "delta", "echo",
                                       "foxtrot", "golf",  "hotel",   "india", "juliettango1"};

std::string row(const std::vector<std::string>& names, std::size_t width) {
  std::string text;
  for (const std::string& name : names) text += padded(name, width);
  return text + "\n";
}

TEST_F(OutputTest, WritesTheLayouts) {
  struct Case {
    const char* flags;
    int16_t line_width;
    std::vector<std::string> names;
    std::string expected;
  };
  const auto& t = kTen;
  const std::vector<std::string> five = {"aaaaaaaa", "bb", "cc", "dd", "ee"};
  const Case kCases[] = {
      // Width 79, longest 12: items 14 wide, five columns.
      {"C", 79, t,
       row({t[0], t[2], t[4], t[6], t[8]}, 14) + row({t[1], t[3], t[5], t[7], t[9]}, 14)},
      {"x", 79, t,
       row({t[0], t[1], t[2], t[3], t[4]}, 14) + row({t[5], t[6], t[7], t[8], t[9]}, 14)},
      // Five entries in four columns: rows of 0 2 4 and 1 3.
      {"C", 40, five, row({"aaaaaaaa", "cc", "ee"}, 10) + row({"bb", "dd"}, 10)},
      {"x", 40, five, row({"aaaaaaaa", "bb", "cc", "dd"}, 10) + row({"ee"}, 10)},
      // Width 39 gives three columns: 2 rows of 0 2 4 / 1 3.
      {"C", 39, five, row({"aaaaaaaa", "cc", "ee"}, 10) + row({"bb", "dd"}, 10)},
      // Width 29: two columns, three rows.
      {"C", 29, five, row({"aaaaaaaa", "dd"}, 10) + row({"bb", "ee"}, 10) + row({"cc"}, 10)},
      {"x", 29, five, row({"aaaaaaaa", "bb"}, 10) + row({"cc", "dd"}, 10) + row({"ee"}, 10)},
      // Exactly one row's width: 50 / 10 = 5 columns.
      {"x", 50, five, row(five, 10)},
      {"C", 79, {"abcd", "b", "cc"}, row({"abcd", "b", "cc"}, 6)},
      // Fewer than one column: one column, padded items.
      {"C", 0, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"x", 0, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"C", -1, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"x", -32768, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"x", 4, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"x", 5, {"a", "bbb"}, row({"a"}, 5) + row({"bbb"}, 5)},
      {"x", 10, {"a", "bbb"}, row({"a", "bbb"}, 5)},
      // One entry per line.
      {"", 79, {"a", "bb"}, "a\nbb\n"},
      {"l", 79, {"a"}, "------         0  -----------  --:--  a\n"},
      // The comma stream.
      {"m", 79, {"a", "bb", "ccc"}, "a, bb, ccc\n\n"},
      {"m", 10, {"aaa", "bbb", "ccc"}, "aaa, \nbbb, \nccc\n\n"},
      {"m", 10, {"abcdefgh", "x"}, "\nabcdefgh, \nx\n\n"},
      {"m", 10, {"abcdefg", "x"}, "abcdefg, \nx\n\n"},
      {"m", 0, {"a", "b"}, "\na, \nb\n\n"},
      {"m", -1, {"a", "b"}, "a, b\n\n"},
      {"m", 79, {"only"}, "only\n\n"},
      // Empty groups.
      {"C", 79, {}, ""},
      {"C", 0, {}, ""},
      {"x", 79, {}, ""},
      {"x", 0, {}, ""},
      {"", 79, {}, ""},
      {"l", 79, {}, ""},
      {"m", 79, {}, "\n"},
      // Precedence: -l over all, -C over -x and -m, -x over -m.
      {"lC", 79, {"a"}, "------         0  -----------  --:--  a\n"},
      {"lx", 79, {"a"}, "------         0  -----------  --:--  a\n"},
      {"lm", 79, {"a"}, "------         0  -----------  --:--  a\n"},
      {"Cx", 29, five, row({"aaaaaaaa", "dd"}, 10) + row({"bb", "ee"}, 10) + row({"cc"}, 10)},
      {"Cm", 29, five, row({"aaaaaaaa", "dd"}, 10) + row({"bb", "ee"}, 10) + row({"cc"}, 10)},
      {"xm", 29, five, row({"aaaaaaaa", "bb"}, 10) + row({"cc", "dd"}, 10) + row({"ee"}, 10)},
      // -m ignores -s.
      {"ms", 79, {"a", "bb"}, "a, bb\n\n"},
  };
  std::vector<Group> groups;
  for (const Case& c : kCases) groups.push_back({c.flags, c.line_width, named(c.names)});
  std::vector<std::string> outputs = print_groups(groups);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Case& c = kCases[i];
    EXPECT_EQ(outputs[i], as_written(c.expected))
        << "-" << c.flags << " width " << c.line_width << " entries " << c.names.size();
  }
}

TEST_F(OutputTest, LongCommaStreamsBreakByTheRunningWidth) {
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("file000" + std::to_string(i));
  std::string first;
  for (int i = 0; i < 7; ++i) first += nine[static_cast<std::size_t>(i)] + ", ";
  EXPECT_EQ(print_group("m", 79, named(nine)), as_written(first + "\nfile0008, file0009\n\n"));

  // Width -1 compares as 65535: 1024 names of 20 characters stay on one
  // line of 22 * 1024 - 2 characters.
  std::vector<std::string> many;
  std::string line;
  for (int i = 0; i < 1024; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%019d", i);
    many.emplace_back(name);
    line += name;
    line += i < 1023 ? ", " : "\n";
  }
  ASSERT_EQ(line.size(), 22u * 1024u - 1u);
  EXPECT_EQ(print_group("m", -1, named(many)), as_written(line + "\n"));
}

// Groups beyond what 16 bits count: 70 000 names of six characters, items
// 8 wide, nine columns at width 79. Vertical columns: 7778 rows, row r
// holding entries r, r + 7778, ...; horizontal rows: nine a row, the last
// row one entry. Every entry is written once, and no count wraps.
TEST_F(OutputTest, LaysOutGroupsBeyond16Bits) {
  const int count = 70000;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%05d", i);
    names.emplace_back(name);
  }
  const int columns = 9, rows = 7778;
  ASSERT_EQ((count + columns - 1) / columns, rows);
  std::string vertical, horizontal, one_per_line;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c)
      if (c * rows + r < count)
        vertical += padded(names[static_cast<std::size_t>(c * rows + r)], 8);
    vertical += "\n";
  }
  for (int i = 0; i < count; ++i) {
    horizontal += padded(names[static_cast<std::size_t>(i)], 8);
    if (i % columns == columns - 1 || i == count - 1) horizontal += "\n";
    one_per_line += names[static_cast<std::size_t>(i)] + "\n";
  }
  std::vector<std::string> outputs =
      print_groups({{"C", 79, named(names)}, {"x", 79, named(names)}, {"", 79, named(names)}});
  EXPECT_TRUE(outputs[0] == as_written(vertical)) << outputs[0].size();
  EXPECT_TRUE(outputs[1] == as_written(horizontal)) << outputs[1].size();
  EXPECT_TRUE(outputs[2] == as_written(one_per_line)) << outputs[2].size();
}

// The column layouts widen column_width in place (by 2, by 7 with -s); the
// comma stream leaves it; no layout changes entry_count.
TEST_F(OutputTest, WidensTheColumnWidthInPlace) {
  struct Case {
    const char* flags;
    int widened;
  };
  constexpr Case kCases[] = {{"C", 14},  {"x", 14}, {"Cs", 19}, {"xs", 19}, {"m", 12},
                             {"ms", 12}, {"", 12},  {"l", 12},  {"s", 12},  {"lC", 12}};
  ChildRun run = run_in_child([&] {
    for (const Case& c : kCases) {
      set_options(c.flags);
      listing.line_width = 79;
      fill_table(named(kTen));
      print_entries();
      err_format("%d %d%c", static_cast<int>(listing.column_width), listing.entry_count, kGroupEnd);
    }
    return 0;
  });
  std::vector<std::string> results = split_at(run.err, kGroupEnd);
  ASSERT_EQ(results.size(), std::size(kCases));
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i], std::to_string(kCases[i].widened) + " 10") << "-" << kCases[i].flags;
}

TEST_F(OutputTest, WritesTheSizeForm) {
  struct Case {
    uint64_t size;
    uint8_t attributes;
    const char* expected;
  };
  constexpr Case kCases[] = {
      {0, 0, "    0 f\n"},
      {1, 0, "    1 f\n"},
      {1024, 0, "    1 f\n"},
      {1025, 0, "    2 f\n"},
      {102399, 0, "  100 f\n"},
      {33553408, 0, "32767 f\n"},
      // Larger counts in full: the field widens.
      {33553409, 0, "32768 f\n"},
      {102398976, 0, "99999 f\n"},
      {102400000, 0, "100000 f\n"},
      {4294966273, 0, "4194304 f\n"},
      {5368709120, 0, "5242880 f\n"},
      {uint64_t{1} << 41, 0, "2147483648 f\n"},
      // A directory: six spaces, never a count.
      {0, 0x10, "      f\n"},
      {5000, 0x10, "      f\n"},
      {0, 0x3F, "      f\n"},
      // A device's size field holds its number: it counts 0 blocks.
      {255, 0x40, "    0 f\n"},
      {0xFFFFFFFF, 0x40, "    0 f\n"},
      {0x10000000003, 0x41, "    0 f\n"},
      // A directory bit as well: a directory.
      {255, 0x50, "      f\n"},
  };
  const char* const kFlags[] = {"s", "sl", "slC"};
  std::vector<Group> groups;
  for (const Case& c : kCases)
    for (const char* flags : kFlags) groups.push_back({flags, 79, {{"f", c.size, c.attributes}}});
  std::vector<std::string> outputs = print_groups(groups);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Case& c = kCases[i / std::size(kFlags)];
    EXPECT_EQ(outputs[i], as_written(c.expected)) << c.size << " -" << groups[i].flags;
  }
}

TEST_F(OutputTest, PadsSizeItemsInColumns) {
  // Longest name 10: items 17 wide; the 2-block file is a 16-character item.
  const std::vector<Item> items = {{"abcdefghij", 2000}, {"c"}, {"sub", 0, 0x10}};
  const std::string one_row =
      padded("    2 abcdefghij", 17) + padded("    0 c", 17) + padded("      sub", 17) + "\n";
  struct Case {
    Group group;
    std::string expected;
  };
  const Case kCases[] = {
      {{"Cs", 79, items}, one_row},
      {{"xs", 79, items}, one_row},
      // Too narrow for one column: one padded item a line.
      {{"Cs", 16, items},
       padded("    2 abcdefghij", 17) + "\n" + padded("    0 c", 17) + "\n" +
           padded("      sub", 17) + "\n"},
      // An item wider than its column is written whole, never cut: the
      // name of 3 characters makes items 10 wide.
      {{"Cs", 79, {{"abc", 1024000000}, {"d", 1}}}, "1000000 abc" + padded("    1 d", 10) + "\n"},
  };
  std::vector<Group> groups;
  for (const Case& c : kCases) groups.push_back(c.group);
  std::vector<std::string> outputs = print_groups(groups);
  for (std::size_t i = 0; i < groups.size(); ++i)
    EXPECT_EQ(outputs[i], as_written(kCases[i].expected)) << "case " << i;
}

// column_width is held in 32 bits: a name of 70000 characters makes items
// 70002 wide, one column, never a negative width.
TEST_F(OutputTest, PadsBeyond16Bits) {
  const std::string wide(70000, 'w');
  std::vector<std::string> outputs =
      print_groups({{"C", 79, {{wide}, {"x"}}}, {"xs", 79, {{wide}, {"x", 1}}}});
  EXPECT_EQ(outputs[0], as_written(padded(wide, 70002) + "\n" + padded("x", 70002) + "\n"));
  EXPECT_EQ(outputs[1],
            as_written(padded("    0 " + wide, 70007) + "\n" + padded("    1 x", 70007) + "\n"));
}

TEST_F(OutputTest, WritesTheLongLine) {
  struct Case {
    Item item;
    const char* expected;
  };
  const int32_t day = packed_date(1993, 3, 5);
  const Case kCases[] = {
      // The worked example.
      {{"readme.txt", 1234, 0x21, day, packed_time(14, 7, 30)},
       "a----r      1234   5-Mar-1993  14:07  readme.txt\n"},
      // Attribute letters.
      {{"f", 0, 0x00}, "------         0  -----------  --:--  f\n"},
      {{"f", 0, 0x3F}, "advshr         0  -----------  --:--  f\n"},
      {{"f", 0, 0x10}, "-d----         0  -----------  --:--  f\n"},
      {{"f", 0, 0x21}, "a----r         0  -----------  --:--  f\n"},
      {{"f", 0, 0x80}, "------         0  -----------  --:--  f\n"},
      {{"f", 0, 0xBF}, "advshr         0  -----------  --:--  f\n"},
      {{"f", 0, 0x01}, "-----r         0  -----------  --:--  f\n"},
      {{"f", 0, 0x02}, "----h-         0  -----------  --:--  f\n"},
      {{"f", 0, 0x04}, "---s--         0  -----------  --:--  f\n"},
      {{"f", 0, 0x08}, "--v---         0  -----------  --:--  f\n"},
      {{"f", 0, 0x20}, "a-----         0  -----------  --:--  f\n"},
      // The device field.
      {{"nul", 255, 0x40}, "DEVICE  000000FF  -----------  --:--  nul\n"},
      {{"d", 0xABCDEF, 0x40, day, packed_time(9, 5, 0)},
       "DEVICE  00ABCDEF   5-Mar-1993  09:05  d\n"},
      {{"d", 0xFFFFFFFF, 0xFF}, "DEVICE  FFFFFFFF  -----------  --:--  d\n"},
      {{"d", 0, 0x50}, "DEVICE  00000000  -----------  --:--  d\n"},
      // Sizes: ten digits fill the field; more widen it.
      {{"f", 4294967295}, "------4294967295  -----------  --:--  f\n"},
      {{"f", 4294967296}, "------4294967296  -----------  --:--  f\n"},
      {{"f", 5368709120}, "------5368709120  -----------  --:--  f\n"},
      {{"f", 12345678901}, "------12345678901  -----------  --:--  f\n"},
      {{"f", 999999999}, "------ 999999999  -----------  --:--  f\n"},
      // Dates.
      {{"f", 0, 0, packed_date(2000, 1, 1), 1}, "------         0   1-Jan-2000  00:00  f\n"},
      {{"f", 0, 0, packed_date(1999, 12, 31)}, "------         0  31-Dec-1999  00:00  f\n"},
      {{"f", 0, 0, packed_date(1980, 1, 1)}, "------         0   1-Jan-1980  00:00  f\n"},
      {{"f", 0, 0, packed_date(2107, 12, 31)}, "------         0  31-Dec-2107  00:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 0, 5)}, "------         0   5-\?\?\?-1993  00:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 13, 5)}, "------         0   5-\?\?\?-1993  00:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 14, 5)}, "------         0   5-\?\?\?-1993  00:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 15, 5)}, "------         0   5-\?\?\?-1993  00:00  f\n"},
      // Before 1980 and after 2107, the year as it is, in four digits or
      // more; a year before the common era with its sign.
      {{"f", 0, 0, packed_date(1970, 1, 1), 0}, "------         0   1-Jan-1970  00:00  f\n"},
      {{"f", 0, 0, packed_date(1979, 12, 31), packed_time(23, 59, 58)},
       "------         0  31-Dec-1979  23:59  f\n"},
      {{"f", 0, 0, packed_date(1601, 1, 1)}, "------         0   1-Jan-1601  00:00  f\n"},
      {{"f", 0, 0, packed_date(2108, 1, 1)}, "------         0   1-Jan-2108  00:00  f\n"},
      {{"f", 0, 0, packed_date(2200, 7, 4)}, "------         0   4-Jul-2200  00:00  f\n"},
      {{"f", 0, 0, packed_date(10000, 1, 1)}, "------         0   1-Jan-10000  00:00  f\n"},
      {{"f", 0, 0, packed_date(999, 3, 5)}, "------         0   5-Mar-0999  00:00  f\n"},
      {{"f", 0, 0, packed_date(-44, 3, 15), packed_time(12, 0, 0)},
       "------         0  15-Mar--0044  12:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 12, 31)}, "------         0  31-Dec-1993  00:00  f\n"},
      {{"f", 0, 0, packed_date(1993, 6, 0)}, "------         0   0-Jun-1993  00:00  f\n"},
      // Times.
      {{"f", 0, 0, day, packed_time(0, 0, 0)}, "------         0   5-Mar-1993  00:00  f\n"},
      {{"f", 0, 0, day, packed_time(0, 0, 1)}, "------         0   5-Mar-1993  00:00  f\n"},
      {{"f", 0, 0, day, packed_time(0, 0, 2)}, "------         0   5-Mar-1993  00:00  f\n"},
      {{"f", 0, 0, day, packed_time(9, 5, 0)}, "------         0   5-Mar-1993  09:05  f\n"},
      {{"f", 0, 0, day, packed_time(23, 59, 58)}, "------         0   5-Mar-1993  23:59  f\n"},
      {{"f", 0, 0, 0, packed_time(12, 34, 0)}, "------         0  -----------  --:--  f\n"},
      // A name is written as it stands.
      {{"my file", 0}, "------         0  -----------  --:--  my file\n"},
  };
  std::vector<Group> groups;
  for (const Case& c : kCases) groups.push_back({"l", 79, {c.item}});
  std::vector<std::string> outputs = print_groups(groups);
  for (std::size_t i = 0; i < groups.size(); ++i)
    EXPECT_EQ(outputs[i], as_written(kCases[i].expected)) << kCases[i].expected;
}

}  // namespace
}  // namespace vek
