// A listing of one directory held in memory: every record that a scan of
// "*.*" with mask kSearchAll delivered, in directory order, with what the
// directory was when it was read (its identity, and its modification and
// change times from a status taken before the first read). The -R walk
// reads each directory for its listing and again for its subdirectories;
// the second scan is served from the first one's listing, and the read
// ahead (read_ahead.h) hands prepared listings to the listing scans, each
// only while the directory is still the one that was read:
//
// - On a local file system whose directory times follow every change of
//   their entries: the same identity and times, with the latest change in
//   a step of the clock that was over before the read (else a change right
//   after it could leave the times as they were). What is served is byte
//   for byte what a fresh read would give.
// - On a network file system (the SMB client, NFS): the same identity.
//   Another machine may change the directory at any moment, and what its
//   times say here is only what the client heard last; a second read is
//   no more exact than the first. So the listing stands for the directory
//   as it was read, and each directory is read once: the walk goes into
//   exactly the subdirectories that the listing showed, and no listing is
//   made of two reads. The listing that a scan keeps for the subdirectory
//   scan has no bound of entries there (it holds what the table held).
// - Elsewhere (FUSE, /proc, /sys) a listing is never served.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/record.h"

namespace vek::posix {

// How far a directory's times tell of its changes, by its file system.
enum class DirectoryTimes : uint8_t {
  kFine,     // every change shows, to the clock's tick
  kCoarse,   // in steps of up to two seconds
  kNetwork,  // a network file system: the listing as read
  kUntold,   // a change may not show at all
};

// The times of the directory `fd` of device `device`, by its mount (the
// table of mounts of attribute_sources.h: one fstatfs per mount).
DirectoryTimes directory_times(int fd, dev_t device);

class Listing {
 public:
  // Directories with more entries are not kept (except on a network file
  // system): memory stays bounded by what the listing's own table holds,
  // as in a scan that reads as it goes.
  static constexpr std::size_t kMostEntries = 4096;

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing();

  // Empties the listing and takes the directory's status, before its first
  // read. False when the status cannot be had: then the listing is never
  // served.
  bool begin(int fd);
  // The same with the status taken already: `clock` is the coarse clock
  // (CLOCK_REALTIME_COARSE) read before it.
  void begin(int fd, const struct stat& status, const struct timespec& clock);
  // Room for this many entries.
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  // Adds the next record; false (and the listing is no longer served) when
  // the directory has more entries than a listing keeps. With `stamps`,
  // the record's stamps are those host times, packed when it is read.
  bool add(const SearchRecord& record, const HostStamps* stamps = nullptr);
  // The listing is complete, read to the end without an error: from now on
  // it may be served. A scan that skipped an entry because it vanished is
  // not (a scan that reads less of each entry would have returned it),
  // except on a network file system: there the listing as read stands, and
  // the walk goes into no subdirectory that it did not show.
  void finish(bool read_without_error, bool skipped_vanished);

  // Whether the listing may stand for a new scan of the directory that `now`
  // (a fresh status) describes: the same directory, unchanged since it was
  // read.
  bool serves(const struct stat& now) const;

  // The directory read, from the status that begin() took, and whether a
  // later change of it will show in its times (else it is never served).
  const Identity& identity() const { return identity_; }
  bool settled() const { return settled_; }
  DirectoryTimes times() const { return times_; }
  std::size_t size() const { return entries_.size(); }
  // Record `i` as the scan delivered it.
  void get(std::size_t i, SearchRecord* record) const;
  // Record `i` as a scan that asks for names only would deliver it: the
  // name, the kind bits (directory, device, link, fifo, socket), and the
  // hidden bit of a leading dot.
  void get_names_only(std::size_t i, SearchRecord* record) const;

  // The indexes of the entries that `walked_into` admits as a scan that
  // asks for names only delivers them (get_names_only), in order: worked
  // out at the first call after begin() (mark_walked), the same rule each
  // time.
  const std::vector<uint32_t>& walked(WalkRule walked_into);
  void mark_walked(WalkRule walked_into);

  // Gives up memory beyond what a directory of ordinary size needs, before
  // the listing is used again.
  void trim();

  // Makes the listing's group of its complete records by `preparation`
  // (platform.h), on the calling thread; false when it could not be made.
  bool prepare(const GroupPreparation* preparation);
  // That group, or nullptr: the listing's own, valid while the listing is
  // neither begun again nor destroyed.
  const void* prepared() const { return prepared_valid_ ? group_ : nullptr; }
  // Gives the group back to its preparation (at the end of a walk, after
  // which the preparation may be gone).
  void discard_group();

 private:
  // The stamps, each packed already (date * 65536 + time) or, when its bit
  // is set in host_stamps, a host time to be packed when it is read. When
  // its bit is set in exact_stamps, the record had the exact stamp too: its
  // seconds are in stamps (a host time, then, packed as the record's was)
  // and its nanoseconds beside them. A link's target follows its name.
  enum StampIndex { kCreation, kAccess, kWrite };
  struct Entry {
    int64_t stamps[3];
    uint64_t size, allocated_size;
    uint32_t nanoseconds[3];
    uint32_t name_at;
    uint16_t name_size;    // a name has at most 255 bytes (NAME_MAX)
    uint16_t target_size;  // a target at most 4095 (PATH_MAX)
    uint16_t attributes;
    uint8_t host_stamps;
    uint8_t exact_stamps;
  };

  static void unpack(const Entry& entry, StampIndex which, int32_t* date, uint16_t* time);

  Identity identity_{};
  struct timespec modified_ {};
  struct timespec changed_ {};
  DirectoryTimes times_ = DirectoryTimes::kUntold;
  bool settled_ = false;  // the status was taken, and no change was in flight
  bool complete_ = false;
  std::vector<Entry> entries_;
  std::string names_;
  std::vector<uint32_t> walked_;
  bool walked_marked_ = false;
  // The group made of the records, kept with the preparation that made it
  // for the next directory read into this listing.
  const GroupPreparation* preparation_ = nullptr;
  void* group_ = nullptr;
  bool prepared_valid_ = false;
};

}  // namespace vek::posix
