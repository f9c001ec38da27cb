// The one drive, C: (number 3), whose root is "/".
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vek::host {

// Whether a drive number names this drive: 0 (the current drive) or C.
inline bool names_this_drive(uint16_t drive) { return drive == 0 || drive == kDriveC; }

}  // namespace vek::host
