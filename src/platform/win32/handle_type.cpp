// The type of standard output and standard error: a character device (a
// console, the NUL device) when the system says so (FILE_TYPE_CHAR), as
// fstat's S_ISCHR says it on Linux.
#include <windows.h>

#include "platform/platform.h"

namespace vek {
namespace {

bool is_character_device(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR;
}

}  // namespace

bool stdout_is_character_device() { return is_character_device(STD_OUTPUT_HANDLE); }
bool stderr_is_character_device() { return is_character_device(STD_ERROR_HANDLE); }

}  // namespace vek
