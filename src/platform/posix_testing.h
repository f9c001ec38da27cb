// Switches of the POSIX platform layer that only its own tests use.
#pragma once

namespace vek::posix_testing {

// When set, stored DOS attributes are read by path (getxattr) as on a
// kernel without the directory-relative call, which is otherwise used
// until the kernel answers ENOSYS. Returns the previous setting.
bool use_path_attribute_reads(bool on);

}  // namespace vek::posix_testing
