// What every real implementation of the platform layer keeps, tested on
// each (Linux and Windows): here, the heap.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace vek {
namespace {

TEST(Heap, AllocatesResizesAndReleases) {
  void* empty = heap_allocate(0);
  ASSERT_NE(empty, nullptr);
  heap_release(empty);
  auto* block = static_cast<char*>(heap_allocate(16));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcde", 16);
  block = static_cast<char*>(heap_reallocate(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "0123456789abcde");
  block = static_cast<char*>(heap_reallocate(block, 0));
  ASSERT_NE(block, nullptr);
  heap_release(block);
  heap_release(nullptr);
}

}  // namespace
}  // namespace vek
