// Switches of the Win32 platform layer that only its own tests use.
#pragma once

#include <optional>
#include <string>

namespace vek::win32_testing {

// Makes the layer take `path` (UTF-8, in the form that GetCurrentDirectoryW
// gives) for the current directory, in every service that reads it; nothing
// gives the system's own back. Lets a test put the current directory where
// the test machine cannot, such as on a share.
void set_current_directory(std::optional<std::string> path);

}  // namespace vek::win32_testing
