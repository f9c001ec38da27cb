// match_pattern on any pattern and name: the result is 1, 0 or -1, and no
// input takes long (libFuzzer's -timeout catches a blow-up).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmdline/expansion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string_view pattern = input.substr(0, split);
  std::string_view name =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  int result = vek::match_pattern(pattern, name);
  if (result != 1 && result != 0 && result != -1) std::abort();
  // A name always matches itself once its wildcard characters are gone.
  if (!vek::has_pattern(name) && vek::match_pattern(name, name) != 1) std::abort();
  return 0;
}
