// The tests' switches (testing.h), each handed to the part that it sets.
#include "platform/win32/testing.h"

#include <utility>

#include "platform/win32/drives.h"

namespace vek::win32_testing {

void set_current_directory(std::optional<std::string> path) {
  win32::set_current_directory_override(std::move(path));
}

}  // namespace vek::win32_testing
