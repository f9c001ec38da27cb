// The current drive, the same for every implementation (drive.h), and how
// paths are spelled on a host with this one drive.
#include "platform/common/drive.h"

#include "platform/common/result_codes.h"

namespace vek {

uint16_t DosQCurDisk(uint16_t* drive) {
  *drive = kDriveC;
  return host::kNoError;
}

// Paths as Linux writes them: the drive C: is the root, and nothing names
// it there.
HostPathStyle host_path_style() { return {'/', false}; }

}  // namespace vek
