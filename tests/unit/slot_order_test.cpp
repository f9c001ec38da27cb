// The order of a complete group: the slot of one insertion worked out from
// the table's size and the new record's tie run, and whole groups put in
// order against inserting each record, in turn, at find_slot's place.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/records.h"
#include "memfs/memfs.h"
#include "table/table.h"

namespace vek {
namespace {

class SlotOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(memfs::load_fixture("", &error)) << error;  // no failing heap
    options = {};
    kept_entries_ = listing.entries;
    kept_count_ = listing.entry_count;
  }
  void TearDown() override {
    listing.entries = kept_entries_;
    listing.entry_count = kept_count_;
    options = {};
  }

  // The reference: each record inserted in turn at find_slot's place in a
  // table of the test's own, as a table that never grows would hold them.
  static std::vector<FileEntry*> inserted_by_find_slot(const std::vector<FileEntry*>& arrivals) {
    std::vector<FileEntry*> table;
    table.reserve(arrivals.size());
    for (FileEntry* entry : arrivals) {
      listing.entries = table.data();
      listing.entry_count = static_cast<int32_t>(table.size());
      int slot = table.empty() ? 0 : find_slot(*entry);
      table.insert(table.begin() + slot, entry);
    }
    return table;
  }

  static std::vector<FileEntry*> ordered(std::vector<FileEntry*> entries) {
    EXPECT_TRUE(order_as_inserted(entries.data(), static_cast<uint32_t>(entries.size())));
    return entries;
  }

 private:
  FileEntry** kept_entries_ = nullptr;
  int32_t kept_count_ = 0;
};

// Records that own their names, and the pointers to them in arrival order.
struct Group {
  std::vector<std::string> names;
  std::vector<FileEntry> records;

  void add(std::string name, uint16_t date = 0, uint16_t time = 0) {
    names.push_back(std::move(name));
    records.push_back(
        FileEntry{.name = nullptr, .size = 0, .date = date, .time = time, .attributes = 0});
  }
  std::vector<FileEntry*> arrivals() {
    std::vector<FileEntry*> result;
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].name = names[i].data();
      result.push_back(&records[i]);
    }
    return result;
  }
};

std::vector<std::string> names_of(const std::vector<FileEntry*>& entries) {
  std::vector<std::string> result;
  for (const FileEntry* e : entries) result.emplace_back(e->name);
  return result;
}

// Every table of up to 70 records and every place of the new record's tie
// run in it: the slot from the size and the run is find_slot's own.
TEST_F(SlotOrderTest, TheSlotFromTheTieRunIsFindSlots) {
  options.opt_t = 1;
  constexpr uint16_t kNewer = 300, kSame = 200, kOlder = 100;
  FileEntry probe{
      .name = const_cast<char*>("new"), .size = 0, .date = kSame, .time = 0, .attributes = 0};
  EXPECT_EQ(bisection_slot(0, 0, 0), 0u);
  for (uint32_t n = 1; n <= 70; ++n) {
    for (uint32_t before = 0; before <= n; ++before) {
      for (uint32_t through = before; through <= n; ++through) {
        std::vector<FileEntry> records(n, FileEntry{.name = const_cast<char*>("old"),
                                                    .size = 0,
                                                    .date = 0,
                                                    .time = 0,
                                                    .attributes = 0});
        std::vector<FileEntry*> table;
        for (uint32_t i = 0; i < n; ++i) {
          records[i].date = i < before ? kNewer : i < through ? kSame : kOlder;
          table.push_back(&records[i]);
        }
        listing.entries = table.data();
        listing.entry_count = static_cast<int32_t>(n);
        ASSERT_EQ(bisection_slot(n, before, through), static_cast<uint32_t>(find_slot(probe)))
            << "n " << n << " before " << before << " through " << through;
      }
    }
  }
}

// Far beyond any table built in a test: no sum overflows, and the slot lies
// where a tie run's slot must (within the run, or at `before` without one).
TEST_F(SlotOrderTest, TheSlotStaysInItsRunForHugeTables) {
  std::mt19937 random(99);
  for (uint32_t n : {uint32_t{INT32_MAX}, UINT32_MAX - 1, UINT32_MAX, 3000000000u}) {
    for (int trial = 0; trial < 2000; ++trial) {
      uint32_t before = static_cast<uint32_t>(random() % (uint64_t{n} + 1));
      uint32_t through = before + static_cast<uint32_t>(random() % (uint64_t{n} - before + 1));
      uint32_t slot = bisection_slot(n, before, through);
      if (before == through) EXPECT_EQ(slot, before) << n << " " << before;
      else EXPECT_TRUE(slot >= before && slot < through) << n << " " << before << " " << through;
    }
  }
}

// Worked out by hand from the bisection: five records that tie, added as
// e1 to e5, stand as e2 e4 e5 e3 e1 (with -r too: a tie stays a tie).
// Among names: b1 a b2 c b3 (the b's tie) stand as a b2 b3 b1 c.
TEST_F(SlotOrderTest, SmallGroupsWorkedOutByHand) {
  for (const char* flags : {"t", "tr"}) {
    options = {};
    options.opt_t = 1;
    options.opt_r = flags[1] == 'r';
    Group g;
    for (int i = 1; i <= 5; ++i) g.add(std::string("e").append(std::to_string(i)), 4000, 7);
    EXPECT_EQ(names_of(ordered(g.arrivals())),
              (std::vector<std::string>{"e2", "e4", "e5", "e3", "e1"}))
        << flags;
  }
  options = {};
  Group g;
  for (const char* name : {"b", "a", "b", "c", "b"}) g.add(name);
  std::vector<FileEntry*> arrivals = g.arrivals();
  std::vector<FileEntry*> expected = {arrivals[1], arrivals[2], arrivals[4], arrivals[0],
                                      arrivals[3]};
  EXPECT_EQ(ordered(arrivals), expected);
  // Newest first, and two of the three stamps tie.
  options.opt_t = 1;
  Group t;
  t.add("x", 100);
  t.add("y", 200);
  t.add("z", 100);
  EXPECT_EQ(names_of(ordered(t.arrivals())), (std::vector<std::string>{"y", "z", "x"}));
}

// Random groups of up to a few thousand records, against the reference:
// under -t with few distinct stamps, so that ties decide most places; by
// names drawn from a small pool (many equal ones) or a large one; with and
// without -r. The records are compared by identity, so every tie counts.
TEST_F(SlotOrderTest, RandomGroupsStandAsFindSlotLeavesThem) {
  std::mt19937 random(20260101);
  for (int round = 0; round < 240; ++round) {
    options = {};
    options.opt_r = round % 2;
    int kind = round / 2 % 4;
    options.opt_t = kind < 2;
    uint32_t size = round % 8 == 0 ? random() % 4000 : random() % 300;
    uint32_t distinct = kind == 0   ? 1 + random() % 4
                        : kind == 1 ? 1 + random() % 40
                        : kind == 2 ? 1 + random() % 30
                                    : 100000;
    Group g;
    for (uint32_t i = 0; i < size; ++i) {
      auto value = static_cast<uint16_t>(random() % distinct);
      // -t: the date alone or the time alone may decide.
      g.add(std::string("n").append(std::to_string(random() % distinct)),
            static_cast<uint16_t>(value / 2), static_cast<uint16_t>(value % 2));
    }
    std::vector<FileEntry*> arrivals = g.arrivals();
    std::vector<FileEntry*> expected = inserted_by_find_slot(arrivals);
    ASSERT_EQ(ordered(arrivals), expected)
        << "round " << round << ", " << size << " records, " << distinct << " distinct, -"
        << (options.opt_t ? "t" : "") << (options.opt_r ? "r" : "");
  }
}

// The sort keys: names that share their first seven, eight, nine, fifteen,
// sixteen or seventeen bytes, bytes 0x80-0xFF among them (strcmp compares
// unsigned bytes), names of up to nineteen bytes that begin alike, and stamps before 1980 (negative
// dates), at the extremes of a date, and missing (0, older than any),
// against the reference, with and without -r.
TEST_F(SlotOrderTest, KeysOrderAsTheRecordsDo) {
  std::mt19937 random(20261226);
  const std::string stems[] = {"abcdefg",
                               "abcdefgh",
                               "abcdefghi",
                               "abcdefg\xff",
                               "abcdef\x80",
                               "a",
                               "ab",
                               "",
                               "\xff\xff\xff\xff\xff\xff\xff\xff",
                               "abcdefghijklmno",
                               "abcdefghijklmnop",
                               "abcdefghijklmnopq",
                               "abcdefghijklmno\x90"};
  const int32_t dates[] = {0, -1, 1, -40000, 40000, INT32_MIN, INT32_MAX, INT32_MIN + 1};
  for (int round = 0; round < 64; ++round) {
    options = {};
    options.opt_r = round % 2;
    options.opt_t = round / 2 % 2;
    Group g;
    uint32_t size = 50 + random() % 400;
    for (uint32_t i = 0; i < size; ++i) {
      std::string name = stems[random() % std::size(stems)];
      for (uint32_t tail = random() % 3; tail > 0; --tail)
        name.push_back(static_cast<char>("a\x7f\x80\xfe"[random() % 4]));
      g.add(name.empty() ? "x" : name);
      g.records.back().date = dates[random() % std::size(dates)];
      g.records.back().time = static_cast<uint16_t>(random() % 3 == 0 ? 0xFFFF : random() % 2);
    }
    std::vector<FileEntry*> arrivals = g.arrivals();
    std::vector<FileEntry*> expected = inserted_by_find_slot(arrivals);
    ASSERT_EQ(ordered(arrivals), expected)
        << "round " << round << ", -" << (options.opt_t ? "t" : "") << (options.opt_r ? "r" : "");
  }
}

// Without room for either part of the work space nothing moves; a group of
// one or none needs no work space.
TEST_F(SlotOrderTest, AHeapWithNoRoomLeavesTheGroupAsItWas) {
  Group g;
  for (const char* name : {"c", "b", "a"}) g.add(name);
  std::vector<FileEntry*> arrivals = g.arrivals();
  for (const char* fixture : {"fail-heap 1", "fail-heap 2"}) {
    std::string error;
    ASSERT_TRUE(memfs::load_fixture(fixture, &error)) << error;
    std::vector<FileEntry*> entries = arrivals;
    EXPECT_FALSE(order_as_inserted(entries.data(), 3)) << fixture;
    EXPECT_EQ(entries, arrivals) << fixture;
    EXPECT_TRUE(order_as_inserted(entries.data(), 1));
    EXPECT_TRUE(order_as_inserted(entries.data(), 0));
  }
  std::string error;
  ASSERT_TRUE(memfs::load_fixture("fail-heap 3", &error)) << error;
  std::vector<FileEntry*> entries = arrivals;
  EXPECT_TRUE(order_as_inserted(entries.data(), 3));
  EXPECT_EQ(entries, (std::vector<FileEntry*>{arrivals[2], arrivals[1], arrivals[0]}));
}

}  // namespace
}  // namespace vek
