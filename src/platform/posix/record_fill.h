// The records of a directory's entries filled in chunks, by whichever
// threads take the chunks: the names come from one reader of the directory
// (its own thread), and each record is filled relative to the directory's
// handle, as a scan fills it (record.h), in its own place, so that the
// records come out in directory order whoever filled them. The read ahead
// lets idle workers, and the listing that waits for the directory, help
// the one reading it (read_ahead.h); a scan of a large directory shares its
// records out the same way (searches.cpp), on helpers of its own
// (fill_shared).
//
// Each thread that fills reads as a worker does: it gives no descriptor up
// when an open finds none, and the fill notes that the records may then
// lack what the open would have given (ran_short); so too when memory runs
// out for a record, which never ends a thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"
#include "platform/posix/record.h"

namespace vek::posix {

class RecordFill {
 public:
  RecordFill() = default;
  RecordFill(const RecordFill&) = delete;
  RecordFill& operator=(const RecordFill&) = delete;

  // Empty, for entries of the directory `dirfd` whose stored attributes
  // come from `source`, filled as `wanted` says; with `host_stamps`, each
  // record's stamps are left as host times (stamps()). Chunks of
  // `chunk_entries` entries each.
  void start(int dirfd, const DirectorySource& source, const Wanted& wanted, bool host_stamps,
             std::size_t chunk_entries);
  // The next entry (before any chunk is taken).
  void add(const char* name, unsigned char type);
  // Filling may begin: no entry is added after this.
  void close();

  // Fills chunks until none is left to take. Any thread, several at once;
  // a chunk taken is filled before this returns.
  void fill();
  // Every chunk has been taken (fill() finds nothing more to do).
  bool all_taken() const { return next_chunk_.load(std::memory_order_relaxed) >= chunk_count_; }
  // Waits until every chunk taken by another thread has been filled.
  void wait_filled() const;
  // Fills every record again on the calling thread, as it may give
  // descriptors up and say that memory ran out (after ran_short()); no
  // other thread may be filling.
  void fill_here();

  std::size_t size() const { return types_.size(); }
  std::size_t chunks() const { return chunk_count_; }
  const char* name(std::size_t i) const { return names_.c_str() + name_at_[i]; }
  unsigned char type(std::size_t i) const { return types_[i]; }
  Outcome outcome(std::size_t i) const { return outcomes_[i]; }
  const SearchRecord& record(std::size_t i) const { return records_[i]; }
  SearchRecord& record(std::size_t i) { return records_[i]; }
  const HostStamps& stamps(std::size_t i) const { return stamps_[i]; }
  const HostStamps* stamps_or_null(std::size_t i) const {
    return host_stamps_ ? &stamps_[i] : nullptr;
  }
  // An open of a stored-attribute read ran short of descriptors, or a
  // record of memory, on some thread: the records are not complete.
  bool ran_short() const { return ran_short_.load(std::memory_order_relaxed); }

  // Gives up memory beyond what a directory of ordinary size needs.
  void trim();

 private:
  void fill_chunk(std::size_t chunk, DirectorySource* source);

  int dirfd_ = -1;
  DirectorySource source_;
  Wanted wanted_;
  bool host_stamps_ = false;
  std::size_t chunk_entries_ = 1;
  std::string names_;
  std::vector<uint32_t> name_at_;
  std::vector<unsigned char> types_;
  std::vector<SearchRecord> records_;
  std::vector<HostStamps> stamps_;
  std::vector<Outcome> outcomes_;
  uint32_t chunk_count_ = 0;
  std::atomic<uint32_t> next_chunk_{0};
  std::atomic<uint32_t> filled_chunks_{0};
  std::atomic<bool> ran_short_{false};
};

// The helpers of a scan that reads a large directory for itself: threads
// of their own, started at the first such scan and kept for the process
// (asleep between directories), as many as the CPUs that the process may
// use less one (the scan's thread fills too), at most 31, none on a single
// CPU, and no more than the read ahead's share of descriptors (parking.h)
// allows at one descriptor each (the only one a record's fill may open is
// that of the FAT ioctl). The count is fixed at the first call.
std::size_t fill_helpers();
// Fills every record of the closed `fill`, on the calling thread and the
// helpers at once; on return every record is filled and no helper touches
// `fill` any more.
void fill_shared(RecordFill* fill);

}  // namespace vek::posix
