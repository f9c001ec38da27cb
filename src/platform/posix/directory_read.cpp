// One directory of the -R walk read for the read ahead (directory_read.h).
#include "platform/posix/directory_read.h"

#include <dirent.h>

#include <utility>

#include "platform/common/name_matching.h"
#include "platform/common/search_mask.h"

namespace vek::posix {
namespace {

bool is_root(const Identity& directory) { return root_identity() && directory == *root_identity(); }

}  // namespace

bool DirectoryRead::read_entries(std::shared_ptr<Parent> directory, const Wanted& wanted,
                                 Listing* listing, WalkRule walked_into, bool for_later) {
  ReadingForTheReadAhead reading;
  children_.clear();
  vanished_ = false;
  times_ = DirectoryTimes::kUntold;
  source_ = DirectorySource{};
  directory_ = std::move(directory);
  int fd = directory_->fd.get();
  if (fd < 0 || !listing->begin(fd)) return false;
  if (for_later && !listing->settled()) return false;
  source_.device_known = true;
  source_.device = listing->identity().device;
  times_ = listing->times();
  fill_.start(fd, source_, wanted, true, kChunkEntries);
  bool root = is_root(listing->identity());
  reader_.restart();
  const char* name;
  unsigned char type;
  bool types_known = true;
  while (reader_.next(fd, &name, &type)) {
    if (root && host::is_dot_name(name)) continue;
    if (fill_.size() >= Listing::kMostEntries) return false;
    fill_.add(name, type);
    types_known = types_known && type != DT_UNKNOWN;
  }
  if (reader_.failed()) return false;
  fill_.close();
  // What the records will say of the directories and links among the
  // entries, as far as their types tell (a link may lead to a
  // directory); read_records checks it. Not when the records show access
  // times: reading a subdirectory may set its access time, and its
  // parent's listing must show the time from before, as when the listing
  // reads each directory after its parent.
  if (types_known && !wanted.access) {
    SearchRecord& probe = probe_;
    for (std::size_t i = 0; i < fill_.size(); ++i) {
      unsigned char t = fill_.type(i);
      if (t != DT_DIR && t != DT_LNK) continue;
      probe.name.assign(fill_.name(i));
      probe.attributes = kAttrDirectory | (t == DT_LNK ? kAttrLink : 0);
      if (walked_into(probe)) children_.push_back(probe.name);
    }
    early_ = true;
  } else {
    early_ = false;
  }
  return true;
}

bool DirectoryRead::take_records(WalkRule walked_into, Listing* listing) {
  std::size_t child = 0;
  bool differ = !early_;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < fill_.size(); ++i) {
    if (fill_.outcome(i) == Outcome::kVanished) {
      vanished_ = true;
      continue;
    }
    const SearchRecord& record = fill_.record(i);
    if (!host::admitted_by_mask(record.attributes, kSearchAll)) continue;
    listing->add(record, fill_.stamps_or_null(i));
    if (!walked_into(record)) continue;
    if (!differ && (child >= children_.size() || children_[child] != record.name)) differ = true;
    ++child;
    found.push_back(record.name);
  }
  if (child != children_.size()) differ = true;
  // A record whose stored attributes could not be read for want of a
  // descriptor (the FAT ioctl opens the entry) is not the listing's.
  ran_short_ = fill_.ran_short();
  listing->finish(!ran_short_, vanished_);
  if (differ) children_ = std::move(found);
  return differ;
}

}  // namespace vek::posix
