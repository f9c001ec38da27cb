// The DOS attributes that SMB file servers store for their clients in the
// user.DOSATTRIB extended attribute: the decoder of its value, a pure
// function of its bytes. Reading the value from a file is
// attribute_sources.cpp's, beside the values of the file systems that keep
// attributes of their own (attribute_values.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace vek::host {

// The name of the extended attribute.
inline constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// What a stored value says; either part may be missing.
struct StoredAttributes {
  std::optional<uint8_t> attributes;   // only 0x01, 0x02, 0x04, 0x20
  std::optional<ExactStamp> creation;  // to the 100 ns that it keeps
};

// The attributes from the leading hexadecimal text when it parses, else
// from the binary record (versions 3 to 5) when its flags say that they are
// valid; the creation time from the binary record whenever its flags say
// so. A value that does not parse gives nothing, never an error.
StoredAttributes decode_dos_attributes(std::string_view value);

}  // namespace vek::host
