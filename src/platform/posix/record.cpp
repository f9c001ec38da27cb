// An entry becomes a search record (record.h): statx for the type, the mode
// bits, the size and the stamps; the directory's attribute source for the
// stored attributes (attribute_sources.h).
#include "platform/posix/record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/common/name_matching.h"
#include "platform/posix/dos_attributes.h"
#include "platform/posix/local_time.h"

namespace vek::posix {
namespace {

// The kernel's 32-bit encoding of a device number, as old_encode_dev /
// new_encode_dev write it.
uint64_t encoded_device(uint32_t major, uint32_t minor) {
  return (minor & 0xFFu) | (static_cast<uint64_t>(major) << 8) |
         (static_cast<uint64_t>(minor & ~0xFFu) << 12);
}

void set_stamp(std::time_t seconds, int32_t* date, uint16_t* time) {
  host::PackedStamp stamp = pack_local_stamp(seconds);
  *date = stamp.date;
  *time = stamp.time;
}

uint16_t attributes_of_type(unsigned char type) {
  switch (type) {
    case DT_DIR: return kAttrDirectory;
    case DT_CHR:
    case DT_BLK: return kAttrDevice;
    case DT_FIFO: return kAttrFifo;
    case DT_SOCK: return kAttrSocket;
    default: return 0;
  }
}

uint16_t attributes_of_mode(uint16_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return kAttrDevice;
  if (S_ISFIFO(mode)) return kAttrFifo;
  if (S_ISSOCK(mode)) return kAttrSocket;
  return 0;
}

ExactStamp exact_of(const struct statx_timestamp& stamp) { return {stamp.tv_sec, stamp.tv_nsec}; }

// The link's target, all its bytes, into *target; left empty when it
// cannot be read (the link vanished meanwhile, or it is not one).
void read_link_target(int dirfd, const char* name, std::string* target) {
  // Most targets fit the string's storage from an earlier one; a longer
  // one is read again into room twice as large, as readlinkat cuts it
  // short without saying so.
  std::size_t room = target->capacity() < 256 ? 256 : target->capacity();
  for (;;) {
    target->resize(room);
    ssize_t n = ::readlinkat(dirfd, name, target->data(), room);
    if (n < 0) {
      target->clear();
      return;
    }
    if (static_cast<std::size_t>(n) < room) {
      target->resize(static_cast<std::size_t>(n));
      return;
    }
    room *= 2;
  }
}

// What the entry of a record is, for the rules of the stored attributes.
host::EntryKind entry_kind(bool have, const struct statx& st, unsigned char type) {
  if (have ? S_ISREG(st.stx_mode) : type == DT_REG) return host::EntryKind::kRegular;
  if (have ? S_ISDIR(st.stx_mode) : type == DT_DIR) return host::EntryKind::kDirectory;
  return host::EntryKind::kOther;
}

}  // namespace

Wanted wanted_for(SearchFields fields, uint16_t mask) {
  constexpr uint16_t kStoredBits = kAttrHidden | kAttrSystem;
  Wanted wanted;
  bool attributes = (fields & kSearchFieldsAttributes) != 0;
  wanted.write = (fields & kSearchFieldsWriteStamp) != 0;
  wanted.access = (fields & kSearchFieldsAccessStamp) != 0;
  wanted.creation = (fields & kSearchFieldsCreationStamp) != 0;
  wanted.exact = (fields & kSearchFieldsExactStamps) != 0;
  wanted.link_target = (fields & kSearchFieldsLinkTarget) != 0;
  bool stamps = (fields & kSearchFieldsStamps) != 0 || wanted.exact;
  wanted.metadata = attributes || stamps || (fields & kSearchFieldsSizes) != 0;
  // A mask without hidden or system needs them to turn such entries away.
  // (The creation stamp may come from the stored attributes as well: the
  // sources read them for it where it does.)
  wanted.stored_bits =
      attributes || (fields & kSearchFieldsStored) != 0 || (mask & kStoredBits) != kStoredBits;
  return wanted;
}

Outcome fill_record(DirectorySource* source, int dirfd, const char* name, unsigned char type,
                    const Wanted& wanted, SearchRecord* record, HostStamps* stamps) {
  if (stamps != nullptr) *stamps = HostStamps{};
  record->clear();
  record->name.assign(name);
  bool link = type == DT_LNK;
  uint16_t attributes = 0;
  if (name[0] == '.' && !host::is_dot_name(name)) attributes |= kAttrHidden;

  struct statx st;
  bool have = false;
  // The exact stamps come with the status; the creation time may come from
  // the stored attributes, as the packed one does.
  bool creation_wanted = wanted.creation || wanted.exact;
  if (wanted.metadata || type == DT_UNKNOWN || type == DT_LNK) {
    unsigned int fields =
        wanted.metadata ? (STATX_BASIC_STATS | (creation_wanted ? STATX_BTIME : 0)) : STATX_TYPE;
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

  attributes |= have ? attributes_of_mode(st.stx_mode) : attributes_of_type(type);
  if (link) attributes |= kAttrLink;
  if (link && wanted.link_target) read_link_target(dirfd, name, &record->link_target);

  std::optional<ExactStamp> stored_creation;
  if (wanted.stored_bits || creation_wanted) {
    EntryFacts entry;
    entry.kind = entry_kind(have, st, type);
    entry.link = link;
    entry.has_birth_time = have && creation_wanted && (st.stx_mask & STATX_BTIME) != 0;
    host::StoredAttributes stored =
        read_stored_attributes(source, dirfd, name, entry, {wanted.stored_bits, creation_wanted});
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
    // The stored creation time comes before the birth time.
    std::optional<ExactStamp> creation = stored_creation;
    if (!creation && (st.stx_mask & STATX_BTIME)) creation = exact_of(st.stx_btime);
    if (wanted.exact) {
      record->exact_write = exact_of(st.stx_mtime);
      record->exact_access = exact_of(st.stx_atime);
      record->exact_creation = creation;
    }
    if (!wanted.creation) creation.reset();
    if (stamps != nullptr) {
      stamps->has_write = wanted.write;
      stamps->write = st.stx_mtime.tv_sec;
      stamps->has_access = wanted.access;
      stamps->access = st.stx_atime.tv_sec;
      stamps->has_creation = creation.has_value();
      stamps->creation = creation ? static_cast<std::time_t>(creation->seconds) : 0;
    } else {
      if (wanted.write) set_stamp(st.stx_mtime.tv_sec, &record->write_date, &record->write_time);
      if (wanted.access) set_stamp(st.stx_atime.tv_sec, &record->access_date, &record->access_time);
      if (creation)
        set_stamp(static_cast<std::time_t>(creation->seconds), &record->creation_date,
                  &record->creation_time);
    }
  }
  record->attributes = attributes;
  return Outcome::kFilled;
}

void pack_stamps(const HostStamps& stamps, SearchRecord* record) {
  if (stamps.has_write) set_stamp(stamps.write, &record->write_date, &record->write_time);
  if (stamps.has_access) set_stamp(stamps.access, &record->access_date, &record->access_time);
  if (stamps.has_creation)
    set_stamp(stamps.creation, &record->creation_date, &record->creation_time);
}

}  // namespace vek::posix
