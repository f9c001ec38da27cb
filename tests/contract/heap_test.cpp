// The contract of the heap, on every implementation (contract.h): a block
// of any size, 0 included, that keeps its bytes when it grows.
#include <gtest/gtest.h>

#include <cstring>

#include "contract/contract.h"
#include "platform/platform.h"

namespace vek {
namespace {

CONTRACT_TEST(TheHeapAllocatesResizesAndReleases) {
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
