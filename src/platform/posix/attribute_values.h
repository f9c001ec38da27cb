// The values in which file systems keep DOS attributes and creation times,
// and the rules that turn them into the bits of a search record: pure
// functions of the bytes that a file system answered, which the Linux
// platform's attribute sources (attribute_sources.h) read.
//
// Rules for every source:
// - Only the read-only, hidden, system and archive bits (0x01, 0x02, 0x04,
//   0x20) are taken from an attribute word. The directory bit always comes
//   from the file type, never from the word; 0x80 ("normal") stands for no
//   attribute and adds nothing, as do the file systems' own bits above the
//   low byte (ntfs3 answers a directory's word with 0x10000000 set).
// - A value of the wrong size means that the entry has no stored attributes
//   (or no stored creation time); it is never an error.
// - ntfs-3g keeps the symbolic links, fifos, sockets and devices made on
//   Linux as system files (Interix's way): its system bit counts only on a
//   regular file or a directory.
// - Creation times are NT times (100 ns units since 1601-01-01 UTC), kept
//   to those 100 ns; one before 1970 counts as none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace vek::host {

// What the entry of a record is, after following a symbolic link (a link
// whose target is missing is a link).
enum class EntryKind : uint8_t { kRegular, kDirectory, kOther };

// The bits that the listing takes from an attribute word.
uint8_t attribute_bits(uint32_t word);

// The same for ntfs-3g's system.ntfs_attrib_be word: the system bit only on
// a regular file or a directory.
uint8_t ntfs_3g_attribute_bits(uint32_t word, EntryKind kind);

// system.ntfs_attrib_be (ntfs-3g and ntfs3): 4 bytes, big-endian.
std::optional<uint32_t> ntfs_attribute_word(std::string_view value);

// system.ntfs_crtime_be (ntfs-3g): an NT time in 8 bytes, big-endian.
std::optional<ExactStamp> ntfs_creation_time(std::string_view value);

// user.cifs.dosattrib (the SMB client): 4 bytes in the host's byte order.
std::optional<uint32_t> cifs_attribute_word(std::string_view value);

// user.cifs.creationtime (the SMB client): an NT time in 8 bytes, in the
// host's byte order.
std::optional<ExactStamp> cifs_creation_time(std::string_view value);

// The stamp of an NT time, to its 100 ns; none before 1970.
std::optional<ExactStamp> time_of_nt(uint64_t nt_time);

}  // namespace vek::host
