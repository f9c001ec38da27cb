// A directory's listing held in memory (listing.h).
#include "platform/posix/listing.h"

#include <time.h>

#include <optional>
#include <utility>

#include "platform/common/name_matching.h"
#include "platform/posix/local_time.h"

namespace vek::posix {
namespace {

// How far a directory's change time tells of its changes, by its file
// system. On these the kernel keeps it, to the resolution of its clock: a
// change made after the directory's status was taken gets a later time
// than any change before, unless that one was made within the clock's
// current tick.
constexpr unsigned long kFineTimes[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0xCA451A4E,  // bcachefs
    0x2FC12FC1,  // zfs
    0x794C7630,  // overlayfs
    0x7366746E,  // ntfs3
    0x3153464A,  // jfs
};
// On these in steps of up to two seconds (FAT's).
constexpr unsigned long kCoarseTimes[] = {
    0x4D44,      // msdos, vfat
    0x2011BAB0,  // exfat
    0x4244,      // hfs
    0x482B,      // hfsplus
    0x15013346,  // udf
};
constexpr time_t kCoarseTimeSeconds = 2;
// Network file systems (the SMB client, NFS): another machine may change a
// directory at any moment, and its times here come from what the client
// last heard. A second read is no more exact than the first: a listing
// stands for the directory as it was read, each directory is read once.
constexpr unsigned long kNetworkTimes[] = {
    0xFF534D42,  // cifs
    0xFE534D42,  // smb3
    0x6969,      // nfs
};
// Elsewhere a change may not show in it at all: the times of a FUSE file
// system come from a program's cache, those of /proc and /sys do not follow
// their entries. There a listing is never kept.

DirectoryTimes times_of(unsigned long type) {
  for (unsigned long fine : kFineTimes)
    if (type == fine) return DirectoryTimes::kFine;
  for (unsigned long coarse : kCoarseTimes)
    if (type == coarse) return DirectoryTimes::kCoarse;
  for (unsigned long network : kNetworkTimes)
    if (type == network) return DirectoryTimes::kNetwork;
  return DirectoryTimes::kUntold;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const struct timespec& stamp, const struct timespec& limit) {
  return stamp.tv_sec < limit.tv_sec ||
         (stamp.tv_sec == limit.tv_sec && stamp.tv_nsec < limit.tv_nsec);
}

}  // namespace

DirectoryTimes directory_times(int fd, dev_t device) {
  std::optional<uint32_t> type = file_system_type(fd, device);
  return type ? times_of(*type) : DirectoryTimes::kUntold;
}

void Listing::unpack(const Entry& entry, StampIndex which, int32_t* date, uint16_t* time) {
  int64_t stamp = entry.stamps[which];
  if ((entry.exact_stamps & (1u << which)) && !(entry.host_stamps & (1u << which))) {
    *date = 0;  // the exact stamp alone was asked for
    *time = 0;
    return;
  }
  if (!(entry.host_stamps & (1u << which))) {
    *date = static_cast<int32_t>(stamp >> 16);  // rounds down: a negative date comes back
    *time = static_cast<uint16_t>(stamp & 0xFFFF);
    return;
  }
  host::PackedStamp packed = pack_local_stamp(static_cast<std::time_t>(stamp));
  *date = packed.date;
  *time = packed.time;
}

Listing::~Listing() { discard_group(); }

void Listing::discard_group() {
  if (group_ != nullptr) preparation_->discard(group_);
  group_ = nullptr;
  preparation_ = nullptr;
  prepared_valid_ = false;
}

bool Listing::prepare(const GroupPreparation* preparation) {
  prepared_valid_ = false;
  if (!complete_) return false;
  if (preparation_ != preparation) discard_group();
  preparation_ = preparation;
  if (group_ == nullptr) group_ = preparation->make();
  if (group_ == nullptr) return false;
  struct Cursor {
    const Listing* listing;
    std::size_t next;
  } cursor{this, 0};
  NextRecord next = [](void* records, SearchRecord* record) {
    auto* c = static_cast<Cursor*>(records);
    if (c->next >= c->listing->size()) return false;
    c->listing->get(c->next++, record);
    return true;
  };
  prepared_valid_ = preparation->prepare(group_, next, &cursor);
  return prepared_valid_;
}

bool Listing::begin(int fd) {
  // The clock first: a change after the status gets a stamp no earlier.
  struct timespec clock;
  struct stat status;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &clock) != 0 || ::fstat(fd, &status) != 0) {
    prepared_valid_ = false;
    entries_.clear();
    names_.clear();
    walked_.clear();
    walked_marked_ = false;
    complete_ = settled_ = false;
    times_ = DirectoryTimes::kUntold;
    return false;
  }
  begin(fd, status, clock);
  return true;
}

void Listing::begin(int fd, const struct stat& status, const struct timespec& clock) {
  prepared_valid_ = false;
  entries_.clear();
  names_.clear();
  walked_.clear();
  walked_marked_ = false;
  complete_ = false;
  identity_ = Identity{status.st_dev, status.st_ino};
  modified_ = status.st_mtim;
  changed_ = status.st_ctim;
  // Any change of the directory changes its change time (which, unlike
  // the modification time, nobody can set): if its latest change lies in
  // a step of the clock that is over, the next one will show.
  struct timespec settled_before = clock;
  times_ = directory_times(fd, status.st_dev);
  switch (times_) {
    case DirectoryTimes::kFine: settled_ = before(changed_, clock); break;
    case DirectoryTimes::kCoarse:
      settled_before.tv_sec -= kCoarseTimeSeconds;
      settled_ = before(changed_, settled_before);
      break;
    case DirectoryTimes::kNetwork: settled_ = true; break;
    case DirectoryTimes::kUntold: settled_ = false; break;
  }
}

bool Listing::add(const SearchRecord& record, const HostStamps* stamps) {
  walked_marked_ = false;
  if ((entries_.size() >= kMostEntries && times_ != DirectoryTimes::kNetwork) ||
      record.link_target.size() > UINT16_MAX) {
    settled_ = false;
    return false;
  }
  auto packed = [](int32_t date, uint16_t time) { return int64_t{date} * 65536 + time; };
  Entry entry;
  entry.stamps[kCreation] = packed(record.creation_date, record.creation_time);
  entry.stamps[kAccess] = packed(record.access_date, record.access_time);
  entry.stamps[kWrite] = packed(record.write_date, record.write_time);
  entry.host_stamps = 0;
  if (stamps != nullptr) {
    const std::pair<bool, std::time_t> host[] = {{stamps->has_creation, stamps->creation},
                                                 {stamps->has_access, stamps->access},
                                                 {stamps->has_write, stamps->write}};
    for (int which = kCreation; which <= kWrite; ++which) {
      if (!host[which].first) continue;
      entry.stamps[which] = host[which].second;
      entry.host_stamps |= static_cast<uint8_t>(1u << which);
    }
  }
  // An exact stamp's seconds are the host time that the packed one (if
  // any) was made from: kept as such, and packed again when read.
  entry.exact_stamps = 0;
  entry.nanoseconds[kCreation] = entry.nanoseconds[kAccess] = entry.nanoseconds[kWrite] = 0;
  if (record.exact_write || record.exact_access || record.exact_creation) {
    const std::optional<ExactStamp>* exact[] = {&record.exact_creation, &record.exact_access,
                                                &record.exact_write};
    for (int which = kCreation; which <= kWrite; ++which) {
      if (!*exact[which]) continue;
      bool packed = (entry.host_stamps & (1u << which)) != 0 || entry.stamps[which] != 0;
      entry.stamps[which] = (*exact[which])->seconds;
      if (packed) entry.host_stamps |= static_cast<uint8_t>(1u << which);
      entry.nanoseconds[which] = (*exact[which])->nanoseconds;
      entry.exact_stamps |= static_cast<uint8_t>(1u << which);
    }
  }
  entry.attributes = record.attributes;
  entry.name_at = static_cast<uint32_t>(names_.size());
  entry.name_size = static_cast<uint16_t>(record.name.size());
  entry.target_size = static_cast<uint16_t>(record.link_target.size());
  entry.size = record.size;
  entry.allocated_size = record.allocated_size;
  names_.append(record.name);
  if (!record.link_target.empty()) names_.append(record.link_target);
  entries_.push_back(entry);
  return true;
}

void Listing::finish(bool read_without_error, bool skipped_vanished) {
  complete_ = read_without_error && (!skipped_vanished || times_ == DirectoryTimes::kNetwork);
}

bool Listing::serves(const struct stat& now) const {
  if (!complete_ || !settled_ || identity_ != Identity{now.st_dev, now.st_ino}) return false;
  return times_ == DirectoryTimes::kNetwork ||
         (same_time(modified_, now.st_mtim) && same_time(changed_, now.st_ctim));
}

void Listing::get(std::size_t i, SearchRecord* record) const {
  const Entry& entry = entries_[i];
  unpack(entry, kCreation, &record->creation_date, &record->creation_time);
  unpack(entry, kAccess, &record->access_date, &record->access_time);
  unpack(entry, kWrite, &record->write_date, &record->write_time);
  std::optional<ExactStamp>* exact[] = {&record->exact_creation, &record->exact_access,
                                        &record->exact_write};
  for (int which = kCreation; which <= kWrite; ++which) {
    if (entry.exact_stamps & (1u << which))
      *exact[which] = ExactStamp{entry.stamps[which], entry.nanoseconds[which]};
    else exact[which]->reset();
  }
  record->size = entry.size;
  record->allocated_size = entry.allocated_size;
  record->attributes = entry.attributes;
  record->name.assign(names_, entry.name_at, entry.name_size);
  record->link_target.assign(names_, entry.name_at + entry.name_size, entry.target_size);
}

void Listing::get_names_only(std::size_t i, SearchRecord* record) const {
  const Entry& entry = entries_[i];
  record->clear();
  record->name.assign(names_, entry.name_at, entry.name_size);
  uint16_t attributes =
      entry.attributes & (kAttrDirectory | kAttrDevice | kAttrLink | kAttrFifo | kAttrSocket);
  if (record->name[0] == '.' && !host::is_dot_name(record->name)) attributes |= kAttrHidden;
  record->attributes = attributes;
}

void Listing::mark_walked(WalkRule walked_into) {
  walked_.clear();
  SearchRecord record;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    get_names_only(i, &record);
    if (walked_into(record)) walked_.push_back(static_cast<uint32_t>(i));
  }
  walked_marked_ = true;
}

const std::vector<uint32_t>& Listing::walked(WalkRule walked_into) {
  if (!walked_marked_) mark_walked(walked_into);
  return walked_;
}

void Listing::trim() {
  constexpr std::size_t kOrdinaryEntries = 256;
  if (entries_.capacity() > kOrdinaryEntries) std::vector<Entry>().swap(entries_);
  if (names_.capacity() > kOrdinaryEntries * 32) std::string().swap(names_);
}

}  // namespace vek::posix
