// Records filled in chunks by whichever threads take them (record_fill.h).
#include "platform/posix/record_fill.h"

#include "platform/posix/descriptors.h"

namespace vek::posix {

void RecordFill::start(int dirfd, const DirectorySource& source, const Wanted& wanted,
                       bool host_stamps, std::size_t chunk_entries) {
  dirfd_ = dirfd;
  source_ = source;
  wanted_ = wanted;
  host_stamps_ = host_stamps;
  chunk_entries_ = chunk_entries == 0 ? 1 : chunk_entries;
  names_.clear();
  name_at_.clear();
  types_.clear();
  chunk_count_ = 0;
  next_chunk_.store(0, std::memory_order_relaxed);
  filled_chunks_.store(0, std::memory_order_relaxed);
  ran_short_.store(false, std::memory_order_relaxed);
}

void RecordFill::add(const char* name, unsigned char type) {
  name_at_.push_back(static_cast<uint32_t>(names_.size()));
  names_.append(name);
  names_.push_back('\0');
  types_.push_back(type);
}

void RecordFill::close() {
  std::size_t n = types_.size();
  // The records keep their strings' storage from one directory to the next.
  if (records_.size() < n) records_.resize(n);
  if (host_stamps_ && stamps_.size() < n) stamps_.resize(n);
  outcomes_.resize(n);
  chunk_count_ = static_cast<uint32_t>((n + chunk_entries_ - 1) / chunk_entries_);
}

void RecordFill::fill_chunk(std::size_t chunk, DirectorySource* source) {
  std::size_t from = chunk * chunk_entries_;
  std::size_t to = std::min(from + chunk_entries_, types_.size());
  for (std::size_t i = from; i < to; ++i)
    outcomes_[i] = fill_record(source, dirfd_, names_.c_str() + name_at_[i], types_[i], wanted_,
                               &records_[i], host_stamps_ ? &stamps_[i] : nullptr);
}

void RecordFill::fill() {
  // Each thread chooses the attribute source for itself (a source belongs
  // to one thread at a time), from what the reader knew of the directory.
  DirectorySource source = source_;
  bool could_give_up = may_give_up_handles;
  bool was_short = ran_short_of_descriptors;
  may_give_up_handles = false;
  ran_short_of_descriptors = false;
  for (;;) {
    uint32_t chunk = next_chunk_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunk_count_) break;
    fill_chunk(chunk, &source);
    if (ran_short_of_descriptors) ran_short_.store(true, std::memory_order_relaxed);
    if (filled_chunks_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunk_count_)
      filled_chunks_.notify_all();
  }
  may_give_up_handles = could_give_up;
  ran_short_of_descriptors = was_short || ran_short_of_descriptors;
}

void RecordFill::wait_filled() const {
  for (;;) {
    uint32_t filled = filled_chunks_.load(std::memory_order_acquire);
    if (filled == chunk_count_) return;
    filled_chunks_.wait(filled, std::memory_order_acquire);
  }
}

void RecordFill::trim() {
  constexpr std::size_t kOrdinaryEntries = 4096;
  if (records_.size() > kOrdinaryEntries) std::vector<SearchRecord>().swap(records_);
  if (stamps_.size() > kOrdinaryEntries) std::vector<HostStamps>().swap(stamps_);
  if (outcomes_.capacity() > kOrdinaryEntries) std::vector<Outcome>().swap(outcomes_);
  if (types_.capacity() > kOrdinaryEntries) {
    std::vector<unsigned char>().swap(types_);
    std::vector<uint32_t>().swap(name_at_);
  }
  if (names_.capacity() > kOrdinaryEntries * 32) std::string().swap(names_);
}

}  // namespace vek::posix
