// The decoder of user.DOSATTRIB values (dos_attributes.h).
#include "platform/posix/dos_attributes.h"

#include <cstddef>

#include "platform/posix/attribute_values.h"

namespace vek::host {
namespace {

constexpr uint8_t kStoredAttributeMask = 0x01 | 0x02 | 0x04 | 0x20;
constexpr uint32_t kValidAttributes = 0x1;
constexpr uint32_t kValidCreation = 0x10;

// Puts the least significant byte first whatever the host's order: bytes 34 12 give 0x1234. It
// does no bounds check, so callers compare the offset with the size beforehand.
uint32_t read_le(std::string_view v, std::size_t at, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(v[at + i])) << (8 * i);
  return value;
}

uint64_t read_le64(std::string_view v, std::size_t at) {
  return read_le(v, at, 4) | (static_cast<uint64_t>(read_le(v, at + 4, 4)) << 32);
}

// Needs at least one digit after the prefix and nothing but digits up to the end. Leading zeros
// count towards the sixteen allowed, and only the low byte is kept: "0x120" gives 0x20.
std::optional<uint8_t> parse_hex_attributes(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  uint64_t value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    if (i >= 18) return std::nullopt;  // more than 64 bits
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

StoredAttributes decode_dos_attributes(std::string_view value) {
  StoredAttributes stored;
  std::size_t nul = value.find('\0');
  // Without a NUL, nul is npos and substr takes the whole value as text.
  std::string_view text = value.substr(0, nul);
  if (auto parsed = parse_hex_attributes(text))
    stored.attributes = static_cast<uint8_t>(*parsed & kStoredAttributeMask);
  if (nul == std::string_view::npos) return stored;

  // The binary layout: two copies of the version at the next even offset,
  // then the version's record at the next multiple of four.
  std::size_t at = nul + 1;
  // Offsets count from the start of the value: after "0x20" the NUL is at 4, so the version is
  // read at 6 and the record starts at 12.
  at += at & 1;
  if (at + 4 > value.size()) return stored;
  uint32_t version = read_le(value, at, 2);
  if (read_le(value, at + 2, 2) != version) return stored;
  at = (at + 4 + 3) & ~static_cast<std::size_t>(3);
  std::size_t creation_at;
  switch (version) {
    case 3: creation_at = at + 28; break;  // after ea_size, size, alloc_size
    case 4: creation_at = at + 16; break;  // after itime
    case 5: creation_at = at + 8; break;
    default: return stored;
  }
  if (at + 8 > value.size()) return stored;
  uint32_t valid = read_le(value, at, 4);
  // Text that parsed wins even if the mask leaves zero: "0x10" stores 0, which still counts as
  // present.
  if (!stored.attributes && (valid & kValidAttributes))
    stored.attributes = static_cast<uint8_t>(read_le(value, at + 4, 4) & kStoredAttributeMask);
  // A record cut short before its creation time still yields the attributes.
  if ((valid & kValidCreation) && creation_at + 8 <= value.size()) {
    stored.creation = time_of_nt(read_le64(value, creation_at));
  }
  return stored;
}

}  // namespace vek::host
