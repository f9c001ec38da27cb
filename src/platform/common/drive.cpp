// The current drive, the same for every implementation (drive.h).
#include "platform/common/drive.h"

#include "platform/common/result_codes.h"

namespace vek {

uint16_t DosQCurDisk(uint16_t* drive) {
  *drive = kDriveC;
  return host::kNoError;
}

}  // namespace vek
