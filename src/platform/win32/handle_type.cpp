// The type of standard output: a character device (a console, the NUL
// device) when the system says so (FILE_TYPE_CHAR), as fstat's S_ISCHR
// says it on Linux.
#include <windows.h>

#include "platform/platform.h"

namespace vek {

bool stdout_is_character_device() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR;
}

}  // namespace vek
