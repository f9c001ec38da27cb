// The entry table: admission, the chosen stamp, sizes and blocks, the
// order of entries (names, time stamps, ties), the column width, groups
// beyond the table's first size, and the end of the process when the heap
// has no room.
#include "table/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "memfs/memfs.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test_support::packed_date;
using test_support::packed_time;
using test_support::set_options;

SearchRecord record(std::string_view name, uint16_t attributes = 0, uint64_t size = 0) {
  SearchRecord found;
  found.name = std::string(name);
  found.attributes = attributes;
  found.size = size;
  return found;
}

SearchRecord stamped(std::string_view name, int32_t date, uint16_t time) {
  SearchRecord found = record(name);
  found.write_date = date;
  found.write_time = time;
  return found;
}

class TableTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(memfs::load_fixture("", &error)) << error;  // no failing heap
    options = {};
    reset_table();
  }
  void TearDown() override {
    reset_table();
    options = {};
  }

  // Releases whatever the table holds, as printing would.
  static void reset_table() {
    for (int i = 0; i < listing.entry_count; ++i) release_entry(listing.entries[i]);
    listing.entry_count = 0;
    listing.column_width = 0;
    listing.total_blocks = 0;
    listing.name_prefix.clear();
    listing.locale_is_utf8 = 0;
  }

  // The group's names in display order, once it is put in order as the
  // driver does when a group is complete.
  static std::vector<std::string> names() {
    order_entries();
    std::vector<std::string> result;
    for (int i = 0; i < listing.entry_count; ++i) result.emplace_back(listing.entries[i]->name);
    return result;
  }

  static const FileEntry& entry(int i) { return *listing.entries[i]; }
};

TEST_F(TableTest, AdmitsByAttributesAndLeadingDot) {
  struct Case {
    const char* name;
    uint16_t attributes;
    bool neither, with_a, with_A, with_both;
  };
  constexpr Case kCases[] = {
      {".", kAttrDirectory, false, true, false, false},
      {"..", kAttrDirectory, false, true, false, false},
      {".profile", 0, false, true, true, true},
      {".secret", kAttrHidden, false, true, true, true},
      {"hidden", kAttrHidden, false, true, true, true},
      {"system", kAttrSystem, false, true, true, true},
      {"both", kAttrHidden | kAttrSystem, false, true, true, true},
      {"hiddendir", kAttrHidden | kAttrDirectory, false, true, true, true},
      {"plain", 0, true, true, true, true},
      {"readonly", kAttrReadOnly, true, true, true, true},
      {"archive", kAttrArchive, true, true, true, true},
      {"dir", kAttrDirectory, true, true, true, true},
      {"volume", kAttrVolume, true, true, true, true},
      {"device", kAttrDevice, true, true, true, true},
      {"a.b", 0, true, true, true, true},
  };
  for (const Case& c : kCases) {
    const std::pair<const char*, bool> by_option[] = {
        {"", c.neither}, {"a", c.with_a}, {"A", c.with_A}, {"aA", c.with_both}};
    for (const auto& [flags, admitted] : by_option) {
      set_options(flags);
      add_entry(record(c.name, c.attributes, 5000));
      EXPECT_EQ(listing.entry_count, admitted ? 1 : 0) << c.name << " -" << flags;
      reset_table();
    }
  }
}

// A result that is turned away leaves no record, no count, no blocks and no
// width.
TEST_F(TableTest, ResultLeftOutLeavesNoTrace) {
  add_entry(record("a"));
  add_entry(record(".a-long-name-with-blocks", 0, 100000));
  add_entry(record("another-long-hidden-name", kAttrHidden, 100000));
  EXPECT_EQ(listing.entry_count, 1);
  EXPECT_EQ(listing.total_blocks, 0u);
  EXPECT_EQ(listing.column_width, 1);
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
}

TEST_F(TableTest, TakesTheChosenStamp) {
  struct Case {
    const char* flags;
    uint16_t date, time;
  };
  constexpr Case kCases[] = {
      {"", 111, 112},   {"u", 221, 222}, {"c", 331, 332},
      {"cu", 331, 332}, {"t", 111, 112}, {"ut", 221, 222},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    SearchRecord found = record("f");
    found.write_date = 111;
    found.write_time = 112;
    found.access_date = 221;
    found.access_time = 222;
    found.creation_date = 331;
    found.creation_time = 332;
    add_entry(found);
    ASSERT_EQ(listing.entry_count, 1);
    EXPECT_EQ(entry(0).date, c.date) << "-" << c.flags;
    EXPECT_EQ(entry(0).time, c.time) << "-" << c.flags;
    reset_table();
  }
}

// Sizes are kept whole (64 bits) and rounded up to 1024-byte blocks; a
// directory keeps size 0 but its reported size still counts in blocks.
TEST_F(TableTest, KeepsSizesAndCountsBlocks) {
  struct Case {
    uint64_t size;
    uint16_t attributes;
    uint64_t stored, blocks;
  };
  constexpr Case kCases[] = {
      {0, 0, 0, 0},
      {1, 0, 1, 1},
      {1023, 0, 1023, 1},
      {1024, 0, 1024, 1},
      {1025, 0, 1025, 2},
      {2048, 0, 2048, 2},
      {2049, 0, 2049, 3},
      {33553408, 0, 33553408, 32767},
      {33553409, 0, 33553409, 32768},
      {4294966272, 0, 4294966272, 4194303},
      // From here on 32-bit arithmetic would wrap; the count stays whole.
      {4294966273, 0, 4294966273, 4194304},
      {4294967295, 0, 4294967295, 4194304},
      {4294967296, 0, 4294967296, 4194304},
      {5368709120, 0, 5368709120, 5242880},
      {5000, kAttrDirectory, 0, 5},
      {0, kAttrDirectory, 0, 0},
      // A device keeps its number as its size, and has no blocks.
      {255, kAttrDevice, 255, 0},
      {uint64_t{1} << 40, kAttrDevice | kAttrReadOnly, uint64_t{1} << 40, 0},
  };
  for (const Case& c : kCases) {
    add_entry(record("f", c.attributes, c.size));
    ASSERT_EQ(listing.entry_count, 1);
    EXPECT_EQ(entry(0).size, c.stored) << c.size;
    EXPECT_EQ(listing.total_blocks, c.blocks) << c.size;
    reset_table();
  }
}

TEST_F(TableTest, KeepsTheLowByteOfTheAttributes) {
  add_entry(record("f", kAttrLink | kAttrArchive | kAttrReadOnly));
  add_entry(record("g", kAttrLink | kAttrDirectory));
  EXPECT_EQ(entry(0).attributes, 0x21);
  EXPECT_EQ(entry(1).attributes, 0x10);
}

TEST_F(TableTest, SumsBlocksBeyond32Bits) {
  add_entry(record("a", 0, uint64_t{1} << 41));  // 2^31 blocks
  EXPECT_EQ(listing.total_blocks, uint64_t{1} << 31);
  add_entry(record("b", 0, uint64_t{1} << 41));
  EXPECT_EQ(listing.total_blocks, uint64_t{1} << 32);
  add_entry(record("c", 0, 1));
  EXPECT_EQ(listing.total_blocks, (uint64_t{1} << 32) + 1);
}

TEST_F(TableTest, OrdersByDisplayName) {
  struct Inserted {
    const char* name;
    uint16_t attributes;
  };
  struct Case {
    const char* flags;
    std::vector<Inserted> inserted;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"", {{"b.txt", 0}, {"C", 0}, {"a", 0}, {"b", kAttrDirectory}}, {"a", "b", "b.txt", "c"}},
      {"F", {{"b.txt", 0}, {"C", 0}, {"a", 0}, {"b", kAttrDirectory}}, {"a", "b.txt", "b/", "c"}},
      {"p", {{"b.txt", 0}, {"b", kAttrDirectory}}, {"b.txt", "b/"}},
      {"r", {{"b.txt", 0}, {"C", 0}, {"a", 0}, {"b", kAttrDirectory}}, {"c", "b.txt", "b", "a"}},
      {"Fr", {{"b.txt", 0}, {"b", kAttrDirectory}}, {"b/", "b.txt"}},
      // Unsigned bytes: 0x80 and above follow every ASCII name.
      {"",
       {{"\xE9", 0}, {"Z", 0}, {"\x80x", 0}, {"~", 0}, {"A", 0}},
       {"a", "z", "~", "\x80x", "\xE9"}},
      // A name that is a prefix of another comes first.
      {"", {{"abc", 0}, {"ab", 0}, {"abcd", 0}, {"a", 0}}, {"a", "ab", "abc", "abcd"}},
      // -a with "." and "..": "." < ".." < ".x".
      {"a", {{"..", kAttrDirectory}, {".x", 0}, {".", kAttrDirectory}}, {".", "..", ".x"}},
      {"aF", {{"..", kAttrDirectory}, {".", kAttrDirectory}, {".bat", 0}}, {"../", "./", ".bat*"}},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    for (const Inserted& i : c.inserted) add_entry(record(i.name, i.attributes));
    EXPECT_EQ(names(), c.expected) << "-" << c.flags;
    reset_table();
  }
}

// Many names in a shuffled order end up sorted, duplicates side by side.
TEST_F(TableTest, KeepsManyNamesSorted) {
  std::vector<std::string> inserted;
  for (int i = 0; i < 700; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%03d", i % 350);  // every name twice
    inserted.emplace_back(name);
  }
  std::mt19937 random(12345);
  std::shuffle(inserted.begin(), inserted.end(), random);
  for (const std::string& name : inserted) add_entry(record(name));
  std::vector<std::string> expected = inserted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(TableTest, CarriesThePrefixIntoOrderAndWidth) {
  listing.name_prefix = "sub/";
  add_entry(record("Z"));
  listing.name_prefix = "";
  add_entry(record("T"));
  listing.name_prefix = "a:";
  add_entry(record("y"));
  EXPECT_EQ(names(), (std::vector<std::string>{"a:y", "sub/z", "t"}));
  EXPECT_EQ(listing.column_width, 5);
}

TEST_F(TableTest, ComparesTimeStampsNewestFirst) {
  struct Case {
    const char* flags;
    int32_t date_a;
    uint16_t time_a;
    int32_t date_b;
    uint16_t time_b;
    int sign;  // of compare_entries(a, b)
  };
  const int32_t day = packed_date(1995, 5, 5);
  const Case kCases[] = {
      {"t", day, packed_time(17, 0, 0), day, packed_time(0, 30, 0), -1},
      {"t", day, packed_time(0, 30, 0), day, packed_time(17, 0, 0), 1},
      {"tr", day, packed_time(17, 0, 0), day, packed_time(0, 30, 0), 1},
      // 2044 sets the top bit of the packed date: compared unsigned.
      {"t", packed_date(2044, 1, 1), 0, packed_date(2043, 12, 31), 0, -1},
      {"t", packed_date(2043, 12, 31), 0, packed_date(2044, 1, 1), 0, 1},
      {"t", packed_date(2107, 12, 31), 0, packed_date(1980, 1, 1), 0, -1},
      // The date decides before the time.
      {"t", packed_date(1996, 1, 1), packed_time(0, 0, 2), day, packed_time(23, 59, 58), -1},
      // The time compares unsigned too.
      {"t", day, packed_time(23, 0, 0), day, packed_time(1, 0, 0), -1},
      {"t", day, 0, day, 0, 0},
      {"tr", day, 0, day, 0, 0},
      {"t", 0, 0, 0, 0, 0},
      // Before 1980 and after 2107 in the order of time, not held at the
      // ends of the packed range; no stamp at all is older than any.
      {"t", packed_date(1979, 12, 31), packed_time(23, 59, 58), packed_date(1980, 1, 1), 0, 1},
      {"t", packed_date(1970, 1, 1), 0, packed_date(1601, 1, 1), 0, -1},
      {"t", packed_date(2108, 1, 1), 0, packed_date(2107, 12, 31), packed_time(23, 59, 58), -1},
      {"t", packed_date(2200, 1, 1), 0, packed_date(10000, 1, 1), 0, 1},
      {"t", 0, packed_time(12, 0, 0), packed_date(1601, 1, 1), 0, 1},
      {"t", packed_date(1601, 1, 1), 0, 0, 0, -1},
      {"tr", packed_date(1970, 1, 1), 0, packed_date(1601, 1, 1), 0, 1},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    // The names would order the other way: -t never looks at them.
    FileEntry a{.name = const_cast<char*>("zzz"),
                .size = 0,
                .date = c.date_a,
                .time = c.time_a,
                .attributes = 0};
    FileEntry b{.name = const_cast<char*>("aaa"),
                .size = 0,
                .date = c.date_b,
                .time = c.time_b,
                .attributes = 0};
    int result = compare_entries(a, b);
    int sign = (result > 0) - (result < 0);
    EXPECT_EQ(sign, c.sign) << "-" << c.flags << " " << c.date_a << ":" << c.time_a << " vs "
                            << c.date_b << ":" << c.time_b;
  }
}

TEST_F(TableTest, ComparesNamesAsUnsignedBytes) {
  struct Case {
    const char* flags;
    const char* a;
    const char* b;
    int sign;
  };
  constexpr Case kCases[] = {
      {"", "a", "b", -1},    {"", "b", "a", 1},       {"", "a", "a", 0},
      {"r", "a", "b", 1},    {"r", "a", "a", 0},      {"", "ab", "a", 1},
      {"", "z", "\xE9", -1}, {"", "\x80", "\x7F", 1}, {"", "b/", "b.txt", 1},
  };
  for (const Case& c : kCases) {
    set_options(c.flags);
    FileEntry a{.name = const_cast<char*>(c.a), .size = 0, .date = 0, .time = 0, .attributes = 0};
    FileEntry b{.name = const_cast<char*>(c.b), .size = 0, .date = 0, .time = 0, .attributes = 0};
    int result = compare_entries(a, b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b << " -" << c.flags;
  }
}

// Five records that all tie, added as e1 to e5, stand as e2 e4 e5 e3 e1:
// the bisection puts each new record directly ahead of the one it ties
// with.
TEST_F(TableTest, PlacesTiesByTheBisection) {
  const std::vector<std::string> expected = {"e2", "e4", "e5", "e3", "e1"};
  for (const char* flags : {"ct", "ctr", "t", "tr"}) {
    set_options(flags);
    for (int i = 1; i <= 5; ++i) {
      SearchRecord found =
          stamped(std::string("e").append(std::to_string(i)), packed_date(2000 + i, 1, 1), 7);
      if (flags[0] != 'c') found.write_date = packed_date(2000, 1, 1);  // tie on write
      // With -c the creation stamps decide, and there are none.
      add_entry(found);
    }
    EXPECT_EQ(names(), expected) << "-" << flags;
    reset_table();
  }
}

TEST_F(TableTest, OrdersByTimeStamp) {
  set_options("t");
  add_entry(stamped("early", packed_date(1995, 5, 5), packed_time(0, 30, 0)));
  add_entry(stamped("y2043", packed_date(2043, 6, 1), packed_time(12, 0, 0)));
  add_entry(stamped("old", packed_date(1990, 1, 1), packed_time(23, 0, 0)));
  add_entry(stamped("late", packed_date(1995, 5, 5), packed_time(17, 0, 0)));
  add_entry(stamped("y2044", packed_date(2044, 6, 1), packed_time(12, 0, 0)));
  EXPECT_EQ(names(), (std::vector<std::string>{"y2044", "y2043", "late", "early", "old"}));
}

TEST_F(TableTest, FindsTheSlotForANewRecord) {
  for (const char* name : {"f", "b", "d"}) add_entry(record(name));
  order_entries();
  struct Case {
    const char* name;
    int slot;
  };
  constexpr Case kCases[] = {{"a", 0}, {"b", 0}, {"c", 1}, {"d", 1}, {"e", 2}, {"f", 2}, {"g", 3}};
  for (const Case& c : kCases) {
    FileEntry probe{
        .name = const_cast<char*>(c.name), .size = 0, .date = 0, .time = 0, .attributes = 0};
    EXPECT_EQ(find_slot(probe), c.slot) << c.name;
  }
}

// column_width is the length of the longest display name: prefix and mark
// included, and it never shrinks.
TEST_F(TableTest, TracksTheLongestDisplayName) {
  set_options("F");
  add_entry(record("abc"));
  EXPECT_EQ(listing.column_width, 3);
  add_entry(record("longdir", kAttrDirectory));
  EXPECT_EQ(listing.column_width, 8);
  add_entry(record("x"));
  EXPECT_EQ(listing.column_width, 8);
  add_entry(record("run.bat"));
  EXPECT_EQ(listing.column_width, 8);
  listing.name_prefix = "deeper/dir/";
  add_entry(record("y"));
  EXPECT_EQ(listing.column_width, 12);
  listing.name_prefix = "";
  options.opt_b = 1;
  add_entry(record(std::string(255, ' ')));
  EXPECT_EQ(listing.column_width, 1020);
  // Wider than 16 bits can hold.
  options.opt_b = 0;
  listing.name_prefix = std::string(70000, 'd') + "/";
  add_entry(record("z"));
  EXPECT_EQ(listing.column_width, 70002);
}

// Where names are UTF-8, column_width counts terminal columns (a wide
// character two, a combining accent none, a malformed byte one), of the
// name as rendered; where they are bytes, bytes. Names are ordered by their
// bytes either way.
TEST_F(TableTest, MeasuresUtf8NamesInColumns) {
  struct Case {
    const char* flags;
    std::string_view name;
    int32_t utf8;
    int32_t bytes;
  };
  constexpr Case kCases[] = {
      {"", "caf\xC3\xA9.txt", 8, 9},    {"", "\xE4\xB8\xAD\xE6\x96\x87", 4, 6},
      {"", "e\xCC\x81t\xC3\xA9", 3, 6}, {"", "\xF0\x9F\x98\x80", 2, 4},
      {"", "\xFF\xFE", 2, 2},           {"q", "caf\xC3\xA9", 4, 5},  // bytes: "caf??"
      {"b", "caf\xC3\xA9", 4, 11},                                   // bytes: "caf\303\251"
      {"b", "\xC2\x80", 8, 8},                                       // "\302\200" in both
      {"F", "\xE4\xB8\xAD", 2, 3},
  };
  for (const Case& c : kCases) {
    for (uint8_t utf8 : {0, 1}) {
      reset_table();
      set_options(c.flags);
      listing.locale_is_utf8 = utf8;
      add_entry(record(c.name, std::string_view(c.flags) == "F" ? kAttrDirectory : 0));
      EXPECT_EQ(listing.column_width, (utf8 ? c.utf8 : c.bytes) + (c.flags[0] == 'F' ? 1 : 0))
          << testing::PrintToString(std::string(c.name)) << " -" << c.flags;
    }
  }
  reset_table();
  options = {};
  listing.locale_is_utf8 = 1;
  for (std::string_view name : {"\xE4\xB8\xAD", "z", "\xC3\xA9", "e\xCC\x81", "\xC3\x89"})
    add_entry(record(name));
  EXPECT_EQ(names(),
            (std::vector<std::string>{"e\xCC\x81", "z", "\xC3\x89", "\xC3\xA9", "\xE4\xB8\xAD"}));
}

// A group beyond the table's first size, admitted in descending order with
// results left out between them, stands sorted in full.
TEST_F(TableTest, ListsAGroupBeyondTheFirstTable) {
  const int count = 3 * kTableSlots + 5;
  for (int i = count - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    add_entry(record(name));
    // Results left out by admission never count.
    add_entry(record(".dot"));
    add_entry(record("hidden", kAttrHidden));
  }
  ASSERT_EQ(listing.entry_count, count);
  EXPECT_GE(listing.entry_capacity, count);
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    expected.emplace_back(name);
  }
  EXPECT_EQ(names(), expected);
}

// A full table whose growth the heap has no room for ends the run, as does
// the heap having no room for the work space of the order.
// What standard error holds, whole, when the table has no room.
const std::string kTooManyFilesPattern =
    "^vek: too many files" + std::string(test_support::kLineEnd) + "$";

TEST_F(TableTest, EndsTheRunWhenTheTableCannotGrowOrBeOrdered) {
  while (listing.entry_count < kTableSlots || listing.entry_count < listing.entry_capacity)
    add_entry(record(std::string("f").append(std::to_string(listing.entry_count))));
  std::string error;
  ASSERT_TRUE(memfs::load_fixture("fail-heap 1", &error)) << error;
  add_entry(record(".dot"));  // turned away: no heap call, nothing to grow
  EXPECT_EXIT(add_entry(record("one-more")), testing::ExitedWithCode(1), kTooManyFilesPattern);
  EXPECT_EXIT(order_entries(), testing::ExitedWithCode(1), kTooManyFilesPattern);
  ASSERT_TRUE(memfs::load_fixture("", &error)) << error;
  add_entry(record("one-more"));
  EXPECT_EQ(listing.entry_count, listing.entry_capacity / 2 + 1);
}

// The heap failing for the record or for its name ends the run the same
// way. Each admitted file costs two heap calls, the record, then the name,
// once the table has its first slots.
TEST_F(TableTest, EndsTheRunWhenTheHeapHasNoRoom) {
  add_entry(record("first"));
  reset_table();
  struct Case {
    int failing_call;
    int admitted_before;
  };
  constexpr Case kCases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {7, 3}};
  for (const Case& c : kCases) {
    std::string error;
    ASSERT_TRUE(memfs::load_fixture(
        std::string("fail-heap ").append(std::to_string(c.failing_call)), &error));
    for (int i = 0; i < c.admitted_before; ++i)
      add_entry(record(std::string("f").append(std::to_string(i))));
    add_entry(record(".dot"));  // turned away: no heap call
    ASSERT_EQ(listing.entry_count, c.admitted_before);
    EXPECT_EXIT(add_entry(record("last")), testing::ExitedWithCode(1), kTooManyFilesPattern)
        << "heap call " << c.failing_call;
    reset_table();
  }
}

}  // namespace
}  // namespace vek
