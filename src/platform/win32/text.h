// Text between the system's UTF-16 and the bytes that vek works on. Every
// name and path crosses here: names found by a search become UTF-8, and
// every path handed to the system becomes UTF-16 again, so that the rules
// that work on bytes (rendering under -b and -q, widths, ordering, case
// folding of A-Z) hold as they do on Linux.
//
// The system's names are sequences of 16-bit units, not always valid
// UTF-16: an unpaired surrogate is a legal part of an NTFS name. Such a
// unit becomes the three bytes that UTF-8 gives its code point (the
// generalized form that WTF-8 names), and those bytes become that unit
// again, so every name that a search returns leads back to its entry.
// Bytes that begin no valid sequence (only a test can pass them: the system
// hands vek nothing but UTF-16) become U+FFFD, one for each such byte.
#pragma once

#include <string>
#include <string_view>

namespace vek::win32 {

void append_utf8(std::wstring_view wide, std::string* out);
std::string to_utf8(std::wstring_view wide);

void append_utf16(std::string_view bytes, std::wstring* out);
std::wstring to_utf16(std::string_view bytes);

}  // namespace vek::win32
