// The type of standard output and standard error: a character device (a
// terminal, /dev/null) when fstat says so (S_ISCHR).
#include <sys/stat.h>

#include "platform/platform.h"

namespace vek {
namespace {

bool is_character_device(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

bool stdout_is_character_device() { return is_character_device(1); }
bool stderr_is_character_device() { return is_character_device(2); }

}  // namespace vek
