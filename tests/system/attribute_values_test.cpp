// The values in which file systems keep DOS attributes and creation times:
// their sizes and byte orders, and the rules that turn them into record
// bits.
#include "platform/posix/attribute_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace vek::host {
namespace {

using test_support::utc_seconds;

// Feeds hand-built values to the decoders of the host layer and compares the answers, so no file
// system is touched. The helpers bytes, host_order and big_endian make the raw input, and stamp
// makes the expected time. The table tests walk their cases with the case's text as trace, so a
// failure names its case and the remaining ones still run. An expected nullopt means that the
// decoder must refuse the value, for its length or for a time before 1970.
std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// A number as the host keeps it in memory.
template <typename Number>
std::string host_order(Number number) {
  // The length follows the type, not the value: host_order<uint16_t>(0x22) is two bytes and
  // host_order<uint64_t>(0x22) eight. The cases of a wrong size depend on this.
  std::string value(sizeof number, '\0');
  std::memcpy(value.data(), &number, sizeof number);
  return value;
}

// The low `size` bytes of a number, most significant first (zeros before a
// value of more than 8 bytes).
std::string big_endian(uint64_t number, int size) {
  std::string value;
  // A size below 8 drops the high bytes. With size 9 the first turn has i = 8, where a shift by 64
  // bits would be undefined, so a zero is written instead.
  for (int i = size - 1; i >= 0; --i)
    value.push_back(i >= 8 ? '\0' : static_cast<char>((number >> (8 * i)) & 0xFF));
  return value;
}

// 1995-06-15 10:20:30 UTC in 100 ns units since 1601, as ksmbd stored it
// for a creation time set to that moment (0x01ba3b09a419ab00).
constexpr uint64_t kNt1995 = 0x01ba3b09a419ab00ULL;

// The expected bits are the word masked with 0x27 (0x01, 0x02, 0x04 and 0x20): 0x10000026 leaves
// 0x26, and 0x620 leaves 0x20.
TEST(AttributeValues, OnlyTheFourBitsOfAWordAreTaken) {
  struct Case {
    const char* what;
    uint32_t word;
    uint8_t bits;
  };
  const Case cases[] = {
      {"none", 0x00, 0x00},
      {"normal", 0x80, 0x00},
      {"normal beside hidden", 0x82, 0x02},
      {"read-only", 0x01, 0x01},
      {"hidden", 0x02, 0x02},
      {"system", 0x04, 0x04},
      {"archive", 0x20, 0x20},
      {"all four", 0x27, 0x27},
      {"the directory bit is the file type's", 0x10, 0x00},
      {"a directory, hidden", 0x12, 0x02},
      {"volume and device bits", 0x48, 0x00},
      {"ntfs3's directory word", 0x10000026, 0x26},
      {"ntfs-3g's reparse point and sparse bits", 0x620, 0x20},
      {"every bit", 0xFFFFFFFF, 0x27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(attribute_bits(c.word), c.bits);
  }
}

// For kOther the bit 0x04 is dropped and the others stay, so 0x24 gives 0x20 there but 0x24 for a
// regular file. The directory's 0x14 loses only 0x10, as in any word.
TEST(AttributeValues, Ntfs3gsSystemBitCountsOnFilesAndDirectoriesOnly) {
  struct Case {
    const char* what;
    uint32_t word;
    EntryKind kind;
    uint8_t bits;
  };
  const Case cases[] = {
      {"a system file", 0x24, EntryKind::kRegular, 0x24},
      {"a system directory", 0x14, EntryKind::kDirectory, 0x04},
      {"a link, fifo or device made on Linux", 0x24, EntryKind::kOther, 0x20},
      {"hidden and system, not a file", 0x06, EntryKind::kOther, 0x02},
      {"system alone, not a file", 0x04, EntryKind::kOther, 0x00},
      {"read-only, not a file", 0x01, EntryKind::kOther, 0x01},
      {"normal", 0x80, EntryKind::kRegular, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ntfs_3g_attribute_bits(c.word, c.kind), c.bits);
  }
}

TEST(AttributeValues, NtfsAttributeWordIsFourBytesBigEndian) {
  struct Case {
    const char* what;
    std::string value;
    // The whole word, not yet masked: 0x10000002 keeps its high bit here.
    std::optional<uint32_t> word;
  };
  const Case cases[] = {
      {"hidden and archive", bytes({0x00, 0x00, 0x00, 0x22}), 0x22},
      {"ntfs3's hidden directory", bytes({0x10, 0x00, 0x00, 0x02}), 0x10000002},
      {"the bytes of 0x22 in the other order", bytes({0x22, 0x00, 0x00, 0x00}), 0x22000000},
      {"normal", bytes({0x00, 0x00, 0x00, 0x80}), 0x80},
      {"ntfs3's one-byte system.dos_attrib form", bytes({0x22}), std::nullopt},
      {"three bytes", bytes({0x00, 0x00, 0x22}), std::nullopt},
      {"five bytes", bytes({0x00, 0x00, 0x00, 0x00, 0x22}), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ntfs_attribute_word(c.value), c.word);
  }
  // Read the wrong way round, hidden and archive would be nothing at all.
  EXPECT_EQ(attribute_bits(*ntfs_attribute_word(bytes({0x22, 0x00, 0x00, 0x00}))), 0);
}

// An exact stamp of so many seconds since 1970 and nanoseconds.
std::optional<ExactStamp> stamp(std::time_t seconds, uint32_t nanoseconds = 0) {
  // Returned as an optional so that it compares directly with what the decoders return.
  return ExactStamp{seconds, nanoseconds};
}

TEST(AttributeValues, NtfsCreationTimeIsEightBytesBigEndian) {
  const std::time_t created = utc_seconds(1995, 6, 15, 10, 20, 30);
  struct Case {
    const char* what;
    std::string value;
    std::optional<ExactStamp> stamp;
  };
  // The nine bytes are a zero followed by the eight valid ones, so a decoder that skipped leading
  // zeros would wrongly accept them.
  const Case cases[] = {
      {"1995-06-15 10:20:30", big_endian(kNt1995, 8), stamp(created)},
      {"and a fraction of a second: every 100 ns of it", big_endian(kNt1995 + 9999999, 8),
       stamp(created, 999999900)},
      {"1970-01-01", big_endian(116444736000000000ULL, 8), stamp(0)},
      {"before 1970", big_endian(116444735999999999ULL, 8), std::nullopt},
      {"zero: never set", big_endian(0, 8), std::nullopt},
      {"seven bytes", big_endian(kNt1995, 7), std::nullopt},
      {"nine bytes", big_endian(kNt1995, 9), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ntfs_creation_time(c.value), c.stamp);
  }
  // Little-endian bytes are another time altogether.
  EXPECT_NE(ntfs_creation_time(host_order(kNt1995)), stamp(created));
}

TEST(AttributeValues, CifsValuesAreInTheHostsByteOrder) {
  struct Case {
    const char* what;
    std::string value;
    std::optional<uint32_t> word;
  };
  // On a little-endian host the eight-byte value begins with the same four bytes as the valid one,
  // so only a check of the exact length refuses it.
  const Case cases[] = {
      {"hidden and archive", host_order<uint32_t>(0x22), 0x22},
      {"normal", host_order<uint32_t>(0x80), 0x80},
      {"archive and sparse (a new file on ksmbd)", host_order<uint32_t>(0x220), 0x220},
      {"two bytes", host_order<uint16_t>(0x22), std::nullopt},
      {"eight bytes", host_order<uint64_t>(0x22), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cifs_attribute_word(c.value), c.word);
  }
  // The literal bytes spell 0x20 + (0x02 << 8) = 0x220 only where the low byte comes first.
  if constexpr (std::endian::native == std::endian::little) {
    // As the SMB client answered on x86-64 for a new file that ksmbd serves.
    EXPECT_EQ(cifs_attribute_word(bytes({0x20, 0x02, 0x00, 0x00})), 0x220u);
  }

  const std::time_t created = utc_seconds(1995, 6, 15, 10, 20, 30);
  EXPECT_EQ(cifs_creation_time(host_order(kNt1995)), stamp(created));
  // One unit more is 100 ns more.
  EXPECT_EQ(cifs_creation_time(host_order(kNt1995 + 1)), stamp(created, 100));
  EXPECT_EQ(cifs_creation_time(host_order<uint64_t>(0)), std::nullopt);
  // The upper half of kNt1995 alone: four bytes are an attribute word's size, not a time's.
  EXPECT_EQ(cifs_creation_time(host_order<uint32_t>(0x01ba3b09)), std::nullopt);
  EXPECT_EQ(cifs_creation_time(big_endian(kNt1995, 9)), std::nullopt);
}

TEST(AttributeValues, NtTimes) {
  EXPECT_EQ(time_of_nt(0), std::nullopt);
  // The last unit before 1970 is refused rather than given as a negative time; subtracting the
  // epoch unchecked would wrap round in unsigned arithmetic.
  EXPECT_EQ(time_of_nt(116444736000000000ULL - 1), std::nullopt);
  EXPECT_EQ(time_of_nt(116444736000000000ULL), stamp(0));
  EXPECT_EQ(time_of_nt(116444736000000000ULL + 86400ULL * 10000000ULL), stamp(86400));
  // 12345678 units are 1 second (10000000 units) and 2345678 units over, which times 100 are
  // 234567800 ns.
  EXPECT_EQ(time_of_nt(116444736000000000ULL + 12345678ULL), stamp(1, 234567800));
  EXPECT_EQ(time_of_nt(kNt1995), stamp(utc_seconds(1995, 6, 15, 10, 20, 30)));
  // The largest NT time is about the year 60056: no overflow.
  std::optional<ExactStamp> last = time_of_nt(UINT64_MAX);
  // Stops the test here if there is no value, since the next lines dereference it.
  ASSERT_TRUE(last);
  // 1833029933770 seconds, far more than 32 bits hold.
  EXPECT_EQ(last->seconds,
            static_cast<int64_t>((UINT64_MAX - 116444736000000000ULL) / 10000000ULL));
  // The 9551615 units left over make 955161500 ns, still below one second.
  EXPECT_EQ(last->nanoseconds, (UINT64_MAX - 116444736000000000ULL) % 10000000ULL * 100);
}

}  // namespace
}  // namespace vek::host
