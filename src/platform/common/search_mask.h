// Which entries a search's attribute mask admits.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vek::host {

// Hidden, system and directory entries only when the mask names their bit;
// every other entry always.
inline bool admitted_by_mask(uint16_t attributes, uint16_t mask) {
  uint16_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
  return (special & ~mask) == 0;
}

}  // namespace vek::host
