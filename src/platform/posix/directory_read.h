// One directory of the -R walk read into a listing for the read ahead
// (read_ahead.h), by a worker or by the listing's thread: first its
// entries (names and types), from which the subdirectories that the walk
// will go into are known at once, so that other workers can start on them;
// then each entry's record, in chunks that idle workers and the listing
// waiting for the directory may help to fill (RecordFill, offered by
// `share`). The pool, its workers and the descriptor share are the read
// ahead's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/listing.h"
#include "platform/posix/record.h"
#include "platform/posix/record_fill.h"

namespace vek::posix {

// A directory that a worker reads, or whose subdirectories wait to be
// read, by its handle; closed when the last of them has been opened (or
// forgotten). Every descriptor of the read ahead is one of these, counted
// in its share (read_ahead.cpp, hold_descriptor, which closes it too).
struct Parent {
  Parent() = default;
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;
  ~Parent();
  Fd fd;
};

// While the listing's thread reads for the read ahead, it gives no handle
// up when an open finds no descriptor (that could end the read ahead under
// its feet): what it reads then is not used, and the listing's own scan
// reads the directory again, as it does after a worker ran short. On
// every thread, the read notes whether an open ran short.
class ReadingForTheReadAhead {
 public:
  ReadingForTheReadAhead() : could_give_up_(may_give_up_handles) {
    may_give_up_handles = false;
    ran_short_of_descriptors = false;
  }
  ReadingForTheReadAhead(const ReadingForTheReadAhead&) = delete;
  ReadingForTheReadAhead& operator=(const ReadingForTheReadAhead&) = delete;
  ~ReadingForTheReadAhead() { may_give_up_handles = could_give_up_; }

 private:
  bool could_give_up_;
};

class DirectoryRead {
 public:
  // Reads the entries of `directory`, open at its start, which the
  // listing takes at once (`for_later` false) or later; false when it
  // cannot be read (then the listing reads it itself), or when what is
  // read could not be taken later: the directory has just changed, or its
  // file system's times tell nothing of its changes (listing.h).
  bool read_entries(std::shared_ptr<Parent> directory, const Wanted& wanted, Listing* listing,
                    WalkRule walked_into, bool for_later);

  // The records, into the listing; true when the subdirectories that the
  // records show are not those found by read_entries. `share` offers the
  // chunks to other threads while this one fills them, and takes the offer
  // back once every chunk is taken (waiting for those that help).
  template <typename Share>
  bool read_records(WalkRule walked_into, Listing* listing, Share share) {
    ReadingForTheReadAhead reading;
    listing->reserve(fill_.size());
    share(&fill_, [this] { fill_.fill(); });
    fill_.wait_filled();
    return take_records(walked_into, listing);
  }

  // An open of read_records failed for want of descriptors: the listing
  // is not complete.
  bool ran_short() const { return ran_short_; }

  bool early() const { return early_; }
  DirectoryTimes times() const { return times_; }
  const std::vector<std::string>& children() const { return children_; }
  const std::shared_ptr<Parent>& directory() const { return directory_; }
  void done() {
    directory_.reset();
    fill_.trim();
  }

 private:
  // Entries whose records one thread fills at a time: small enough that a
  // directory of a hundred entries can be shared among several.
  static constexpr std::size_t kChunkEntries = 16;

  // The filled records into the listing (read_records).
  bool take_records(WalkRule walked_into, Listing* listing);

  DirectoryReader reader_;
  SearchRecord probe_;
  RecordFill fill_;
  DirectorySource source_;  // where the directory's stored attributes come from
  std::vector<std::string> children_;
  std::shared_ptr<Parent> directory_;
  bool early_ = false;
  bool vanished_ = false;
  bool ran_short_ = false;
  DirectoryTimes times_ = DirectoryTimes::kUntold;
};

}  // namespace vek::posix
