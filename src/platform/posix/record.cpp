// An entry becomes a search record (record.h): statx for the type, the mode
// bits, the size and the stamps; user.DOSATTRIB for the stored attributes.
#include "platform/posix/record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/common/dos_attributes.h"
#include "platform/common/name_matching.h"
#include "platform/common/stamps.h"

namespace vek::posix {
namespace {

constexpr std::size_t kDosAttributeBuffer = 256;
constexpr std::size_t kLargestAttribute = 64 * 1024;  // the kernel's XATTR_SIZE_MAX

#ifdef SYS_getxattrat
constexpr long kSysGetxattrat = SYS_getxattrat;
#else
constexpr long kSysGetxattrat = 464;  // Linux 6.13; the same number on every architecture
#endif

// The argument block of getxattrat.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

// Set once the kernel has answered ENOSYS, or by the tests.
bool path_attribute_reads = false;

// --- Stored DOS attributes ---

ssize_t read_dos_attribute(int dirfd, const char* name, void* buffer, std::size_t size) {
  if (!path_attribute_reads) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long n = ::syscall(kSysGetxattrat, dirfd, name, 0, host::kDosAttributeName, &args, sizeof args);
    if (n >= 0 || errno != ENOSYS) return n;
    path_attribute_reads = true;
  }
  // The path form, relative to the same directory through its descriptor's
  // name in /proc, so that a path of any length works; it follows a
  // symbolic link as the directory-relative call does.
  if (dirfd == AT_FDCWD) return ::getxattr(name, host::kDosAttributeName, buffer, size);
  std::string path = "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
  return ::getxattr(path.c_str(), host::kDosAttributeName, buffer, size);
}

host::StoredAttributes stored_attributes(int dirfd, const char* name) {
  char buffer[kDosAttributeBuffer];
  ssize_t n = read_dos_attribute(dirfd, name, buffer, sizeof buffer);
  if (n >= 0)
    return host::decode_dos_attributes(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (errno != ERANGE) return {};
  ssize_t needed = read_dos_attribute(dirfd, name, nullptr, 0);
  if (needed <= 0 || static_cast<std::size_t>(needed) > kLargestAttribute) return {};
  std::string large(static_cast<std::size_t>(needed), '\0');
  n = read_dos_attribute(dirfd, name, large.data(), large.size());
  if (n < 0) return {};
  large.resize(static_cast<std::size_t>(n));
  return host::decode_dos_attributes(large);
}

// --- The record ---

// The kernel's 32-bit encoding of a device number, as old_encode_dev /
// new_encode_dev write it.
uint64_t encoded_device(uint32_t major, uint32_t minor) {
  return (minor & 0xFFu) | (static_cast<uint64_t>(major) << 8) |
         (static_cast<uint64_t>(minor & ~0xFFu) << 12);
}

void set_stamp(std::time_t seconds, uint16_t* date, uint16_t* time) {
  host::PackedStamp stamp = host::pack_stamp(seconds);
  *date = stamp.date;
  *time = stamp.time;
}

uint16_t attributes_of_type(unsigned char type) {
  switch (type) {
    case DT_DIR: return kAttrDirectory;
    case DT_CHR:
    case DT_BLK: return kAttrDevice;
    default: return 0;
  }
}

}  // namespace

Wanted wanted_for(SearchFields fields, uint16_t mask) {
  constexpr uint16_t kStoredBits = kAttrHidden | kAttrSystem;
  Wanted wanted;
  bool attributes = (fields & kSearchFieldsAttributes) != 0;
  wanted.write = (fields & kSearchFieldsWriteStamp) != 0;
  wanted.access = (fields & kSearchFieldsAccessStamp) != 0;
  wanted.creation = (fields & kSearchFieldsCreationStamp) != 0;
  bool stamps = (fields & kSearchFieldsStamps) != 0;
  wanted.metadata = attributes || stamps || (fields & kSearchFieldsSizes) != 0;
  // The creation stamp may come from the stored attributes; a mask without
  // hidden or system needs them to turn such entries away.
  wanted.stored = attributes || wanted.creation || (fields & kSearchFieldsStored) != 0 ||
                  (mask & kStoredBits) != kStoredBits;
  return wanted;
}

Outcome fill_record(int dirfd, const char* name, unsigned char type, const Wanted& wanted,
                    SearchRecord* record) {
  std::string keep = std::move(record->name);
  *record = SearchRecord{};
  record->name = std::move(keep);
  record->name.assign(name);
  bool link = type == DT_LNK;
  uint16_t attributes = 0;
  if (name[0] == '.' && !host::is_dot_name(name)) attributes |= kAttrHidden;

  struct statx st;
  bool have = false;
  if (wanted.metadata || type == DT_UNKNOWN || type == DT_LNK) {
    unsigned int fields =
        wanted.metadata ? (STATX_BASIC_STATS | (wanted.creation ? STATX_BTIME : 0)) : STATX_TYPE;
    int r;
    if (link) {
      r = ::statx(dirfd, name, 0, fields, &st);
      if (r != 0) r = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, fields, &st);  // the link itself
    } else {
      r = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, fields, &st);
      if (r == 0 && S_ISLNK(st.stx_mode)) {
        link = true;
        struct statx target;
        if (::statx(dirfd, name, 0, fields, &target) == 0) st = target;
      }
    }
    if (r != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Outcome::kVanished;
      record->attributes =
          static_cast<uint16_t>(attributes | attributes_of_type(type) | (link ? kAttrLink : 0));
      return Outcome::kNameOnly;
    }
    have = true;
  }

  if (have) {
    if (S_ISDIR(st.stx_mode)) attributes |= kAttrDirectory;
    if (S_ISCHR(st.stx_mode) || S_ISBLK(st.stx_mode)) attributes |= kAttrDevice;
  } else {
    attributes |= attributes_of_type(type);
  }
  if (link) attributes |= kAttrLink;

  std::optional<std::time_t> stored_creation;
  if (wanted.stored) {
    host::StoredAttributes stored = stored_attributes(dirfd, name);
    if (stored.attributes) attributes |= *stored.attributes;
    stored_creation = stored.creation;
  }

  if (have && wanted.metadata) {
    if (!(st.stx_mode & S_IWUSR)) attributes |= kAttrReadOnly;
    if (attributes & kAttrDevice) {
      record->size = encoded_device(st.stx_rdev_major, st.stx_rdev_minor);
    } else if (!(attributes & kAttrDirectory)) {
      record->size = st.stx_size;
      record->allocated_size = st.stx_blocks * 512;
    }
    if (wanted.write) set_stamp(st.stx_mtime.tv_sec, &record->write_date, &record->write_time);
    if (wanted.access) set_stamp(st.stx_atime.tv_sec, &record->access_date, &record->access_time);
    if (wanted.creation && stored_creation)
      set_stamp(*stored_creation, &record->creation_date, &record->creation_time);
    else if (wanted.creation && (st.stx_mask & STATX_BTIME))
      set_stamp(st.stx_btime.tv_sec, &record->creation_date, &record->creation_time);
  }
  record->attributes = attributes;
  return Outcome::kFilled;
}

bool set_path_attribute_reads(bool on) { return std::exchange(path_attribute_reads, on); }

}  // namespace vek::posix
