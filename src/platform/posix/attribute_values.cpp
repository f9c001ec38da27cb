// The decoders of the attribute values that file systems keep
// (attribute_values.h).
#include "platform/posix/attribute_values.h"

#include <cstring>

namespace vek::host {
namespace {

constexpr uint32_t kWordReadOnly = 0x01;
constexpr uint32_t kWordHidden = 0x02;
constexpr uint32_t kWordSystem = 0x04;
constexpr uint32_t kWordArchive = 0x20;
// Together these make 0x27, so a word of 0x10000021 gives 0x21. The result fits in one byte, and
// the narrowing in attribute_bits loses nothing.
constexpr uint32_t kTakenBits = kWordReadOnly | kWordHidden | kWordSystem | kWordArchive;

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kNtEpochOffset = 116444736000000000ULL;
constexpr uint64_t kNtUnitsPerSecond = 10000000ULL;

uint64_t read_big_endian(std::string_view value) {
  uint64_t number = 0;
  // The first byte ends up highest: 00 00 01 02 gives 0x102. Without the cast, a byte of 0x80 or
  // more could be sign-extended and set all the bits above it.
  for (char c : value) number = (number << 8) | static_cast<unsigned char>(c);
  return number;
}

template <typename Number>
Number read_host_order(std::string_view value) {
  Number number;
  // Copied because the bytes need not be aligned for a Number. The length is not looked at here,
  // so callers check the size first.
  std::memcpy(&number, value.data(), sizeof number);
  return number;
}

}  // namespace

uint8_t attribute_bits(uint32_t word) { return static_cast<uint8_t>(word & kTakenBits); }

uint8_t ntfs_3g_attribute_bits(uint32_t word, EntryKind kind) {
  uint8_t bits = attribute_bits(word);
  if (kind == EntryKind::kOther) bits &= static_cast<uint8_t>(~kWordSystem);
  return bits;
}

std::optional<uint32_t> ntfs_attribute_word(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(read_big_endian(value));
}

std::optional<ExactStamp> ntfs_creation_time(std::string_view value) {
  if (value.size() != 8) return std::nullopt;
  return time_of_nt(read_big_endian(value));
}

std::optional<uint32_t> cifs_attribute_word(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  return read_host_order<uint32_t>(value);
}

std::optional<ExactStamp> cifs_creation_time(std::string_view value) {
  if (value.size() != 8) return std::nullopt;
  return time_of_nt(read_host_order<uint64_t>(value));
}

std::optional<ExactStamp> time_of_nt(uint64_t nt_time) {
  // Checked before the subtraction, which is unsigned and would wrap to a huge time. The offset
  // itself passes and gives second 0.
  if (nt_time < kNtEpochOffset) return std::nullopt;
  uint64_t since_1970 = nt_time - kNtEpochOffset;
  // For example, 15000000 units after 1970 give 1 second and 500000000 ns.
  return ExactStamp{static_cast<int64_t>(since_1970 / kNtUnitsPerSecond),
                    static_cast<uint32_t>(since_1970 % kNtUnitsPerSecond * 100)};
}

}  // namespace vek::host
