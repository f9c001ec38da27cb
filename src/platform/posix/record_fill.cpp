// Records filled in chunks by whichever threads take them (record_fill.h).
#include "platform/posix/record_fill.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/posix/descriptors.h"
#include "platform/posix/threads.h"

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
    try {
      fill_chunk(chunk, &source);
    } catch (const std::bad_alloc&) {
      // Memory ran out for a record (its name, its attribute read): as
      // when a descriptor did, the records are not complete, and are
      // filled again where running out can be told (fill_here).
      ran_short_.store(true, std::memory_order_relaxed);
    }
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

void RecordFill::fill_here() {
  DirectorySource source = source_;
  for (std::size_t i = 0; i < types_.size(); ++i) {
    outcomes_[i] = fill_record(&source, dirfd_, names_.c_str() + name_at_[i], types_[i], wanted_,
                               &records_[i], host_stamps_ ? &stamps_[i] : nullptr);
  }
  ran_short_.store(false, std::memory_order_relaxed);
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

namespace {

constexpr std::size_t kMostHelpers = 31;
constexpr std::size_t kHelperStack = 256 * 1024;
constexpr const char* kHelperName = "vek-fill";

// The helpers wait for a fill to be offered (`offered`, a new `round`),
// join it while `places` are left, and leave it `inside` no more.
struct Helpers {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable left;
  RecordFill* offered = nullptr;
  uint64_t round = 0;
  std::size_t places = 0;
  std::size_t inside = 0;
  std::size_t count = 0;  // started
};

Helpers& helpers() {
  static Helpers* h = new Helpers;  // never destroyed: the helpers outlive every caller
  return *h;
}

void* helper_main(void*) {
  may_give_up_handles = false;
  Helpers& h = helpers();
  uint64_t seen = 0;
  std::unique_lock lock(h.mutex);
  for (;;) {
    h.wake.wait(lock, [&] { return h.round != seen; });
    seen = h.round;
    if (h.places == 0 || h.offered == nullptr) continue;
    --h.places;
    ++h.inside;
    RecordFill* fill = h.offered;
    lock.unlock();
    fill->fill();
    lock.lock();
    if (--h.inside == 0) h.left.notify_all();
  }
}

bool start_helper() {
  pthread_t thread;
  if (!start_thread(helper_main, kHelperStack, kHelperName, &thread)) return false;
  ::pthread_detach(thread);
  return true;
}

}  // namespace

std::size_t fill_helpers() {
  static const std::size_t count = [] {
    std::size_t cpus = usable_cpus();
    std::size_t wanted = cpus < 2 ? 0 : std::min(kMostHelpers, cpus - 1);
    return wanted == 0 ? 0
                       : std::min({wanted, read_ahead_descriptors(), threads_within_data_limit()});
  }();
  return count;
}

void fill_shared(RecordFill* fill) {
  if (fill->chunks() == 0) return;
  std::size_t wanted = std::min<std::size_t>(fill_helpers(), fill->chunks() - 1);
  Helpers& h = helpers();
  std::unique_lock lock(h.mutex);
  while (h.count < wanted && start_helper()) ++h.count;
  wanted = std::min(wanted, h.count);
  if (wanted > 0) {
    h.offered = fill;
    h.places = wanted;
    ++h.round;
    h.wake.notify_all();
  }
  lock.unlock();
  fill->fill();
  lock.lock();
  // No helper joins from here on; those inside finish their chunks.
  h.places = 0;
  h.offered = nullptr;
  h.left.wait(lock, [&] { return h.inside == 0; });
}

}  // namespace vek::posix
