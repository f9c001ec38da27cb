// The drive and the current directory on Linux: one drive, C: (number 3),
// whose root is "/", so that the current directory /home/ann reads as
// C:\home\ann (DosQCurDisk, DosQCurDir), and paths spelled as Linux spells
// them (host_path_style).
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/common/result_codes.h"
#include "platform/platform.h"

namespace vek {
namespace {

// Whether a drive number names this drive: 0 (the current drive) or C.
bool names_this_drive(uint16_t drive) { return drive == 0 || drive == kDriveC; }

}  // namespace

uint16_t DosQCurDisk(uint16_t* drive) {
  *drive = kDriveC;
  return host::kNoError;
}

uint16_t DosQCurDir(uint16_t drive, std::string* directory) {
  if (!names_this_drive(drive)) return host::kInvalidDrive;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return host::kPathNotFound;
  std::string_view path(cwd);
  bool rooted = !path.empty() && path[0] == '/';
  uint16_t result = rooted ? host::kNoError : host::kPathNotFound;
  try {
    if (rooted) directory->assign(path.substr(1));
  } catch (const std::bad_alloc&) {
    result = host::kNotEnoughMemory;
  }
  std::free(cwd);
  if (result == host::kNoError)
    for (char& c : *directory)
      if (c == '/') c = '\\';
  return result;
}

// Paths as Linux writes them: the drive C: is the root, and nothing names
// it there.
HostPathStyle host_path_style() { return {'/', false}; }

}  // namespace vek
