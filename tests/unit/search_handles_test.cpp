// The table of open searches by handle that every implementation of the
// platform layer keeps its searches in (platform/common/search_handles.h):
// handle = slot + 1, the lowest free slot first, at most 0xFFFE open, and
// invalid handles. (The contract suite, tests/contract/, holds each
// implementation's searches to the same through DosFindFirst.)
#include "platform/common/search_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vek::host {
namespace {

struct Entry {
  int value = 0;
};

std::unique_ptr<Entry> entry(int value) { return std::make_unique<Entry>(Entry{value}); }

SearchHandle open(SearchHandles<Entry>* table, int value) {
  table->reserve_next();
  return table->open(entry(value));
}

TEST(SearchHandles, HandlesAreSlotsPlusOneTheLowestFreeFirst) {
  SearchHandles<Entry> table;
  EXPECT_EQ(table.next_handle(), 1);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(open(&table, i), i);
  EXPECT_EQ(table.open_count(), 5u);
  std::unique_ptr<Entry> closed = table.close(4);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->value, 4);  // the owner is handed back
  EXPECT_NE(table.close(2), nullptr);
  EXPECT_EQ(table.open_count(), 3u);
  EXPECT_EQ(table.next_handle(), 2);
  EXPECT_EQ(open(&table, 20), 2);
  EXPECT_EQ(open(&table, 40), 4);
  EXPECT_EQ(open(&table, 6), 6);
  EXPECT_EQ(table.find(2)->value, 20);
  EXPECT_EQ(table.find(4)->value, 40);
  EXPECT_EQ(table.slots().size(), 6u);
}

TEST(SearchHandles, HandlesThatNameNoOpenSearchAreInvalid) {
  SearchHandles<Entry> table;
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(1), nullptr);
  EXPECT_EQ(table.find(kNewSearchHandle), nullptr);
  EXPECT_EQ(table.close(1), nullptr);
  SearchHandle handle = open(&table, 7);
  EXPECT_EQ(table.find(handle)->value, 7);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.find(handle + 1), nullptr);
  EXPECT_NE(table.close(handle), nullptr);
  EXPECT_EQ(table.find(handle), nullptr);  // closed
  EXPECT_EQ(table.close(handle), nullptr);
  EXPECT_EQ(table.open_count(), 0u);
}

// 0xFFFE open at once, the next refused (next_handle 0); a closed one's
// handle is the next to be given, and 0xFFFF (kNewSearchHandle) never is.
TEST(SearchHandles, AtMost0xFFFEAreOpenAtOnce) {
  SearchHandles<Entry> table;
  for (int i = 1; i <= 0xFFFE; ++i) ASSERT_EQ(open(&table, i), i);
  EXPECT_EQ(table.next_handle(), 0);
  EXPECT_EQ(table.open_count(), 0xFFFEu);
  EXPECT_EQ(table.find(0xFFFE)->value, 0xFFFE);
  EXPECT_EQ(table.find(kNewSearchHandle), nullptr);
  EXPECT_NE(table.close(300), nullptr);
  EXPECT_EQ(table.next_handle(), 300);
  EXPECT_EQ(open(&table, 1), 300);
  EXPECT_EQ(table.next_handle(), 0);
}

}  // namespace
}  // namespace vek::host
