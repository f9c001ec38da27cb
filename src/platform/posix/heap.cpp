// The heap: the C library's.
#include <cstdlib>

#include "platform/platform.h"

namespace vek {

void* heap_allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* heap_reallocate(void* block, std::size_t size) {
  return std::realloc(block, size == 0 ? 1 : size);
}

void heap_release(void* block) { std::free(block); }

}  // namespace vek
