// The result codes that the platform's services answer with, by name. 0 is
// success; every other value says why nothing was done.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vek::host {

inline constexpr uint16_t kNoError = 0;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = kErrorAccessDenied;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = kErrorNotEnoughMemory;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kNoMoreFiles = kErrorNoMoreFiles;

}  // namespace vek::host
