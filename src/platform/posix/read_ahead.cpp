// The -R walk read ahead by worker threads (read_ahead.h).
#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/posix/descriptors.h"
#include "platform/posix/directory_read.h"
#include "platform/posix/local_time.h"
#include "platform/posix/record.h"
#include "platform/posix/record_fill.h"
#include "platform/posix/threads.h"

namespace vek::posix {
namespace {

// As many as the CPUs that the process may use: the listing's thread only
// writes the groups that they make.
constexpr std::size_t kMostWorkers = 32;
// Workers for a walk on a network file system, whose cost is the round
// trips to the server rather than CPU (bench/README.md has the figures).
constexpr std::size_t kNetworkWorkers = 12;
// The read ahead's share of descriptors for each worker: four for
// directories (the one that it reads, and those whose subdirectories wait,
// kept up to three a worker), and one for an entry that the FAT ioctl
// opens.
constexpr std::size_t kDescriptorsPerWorker = 5;
// Listings being read or waiting to be taken, per worker.
constexpr std::size_t kListingsPerWorker = 2;
// Directory reads of a walk that must have waited for the disk before it
// takes more workers than the CPUs.
constexpr std::size_t kBlockedReads = 8;
// Directories that there must be for each worker awake.
constexpr std::size_t kReadsPerWake = 2;
// Directories known to the walk and not yet read; beyond it the last ones
// in the walk's order are forgotten (the listing reads them itself).
constexpr std::size_t kMostWaiting = 256;
// What the workers are called (in /proc/<pid>/task/<tid>/comm).
constexpr const char* kWorkerName = "vek-read-ahead";
// Virtual memory only: a worker needs little stack.
constexpr std::size_t kWorkerStack = 512 * 1024;

struct Task {
  std::shared_ptr<Parent> parent;
  std::string name;
};

struct Slot {
  uint64_t id = 0;
  bool done = false;
  std::unique_ptr<Listing> listing;
  // Subdirectories kept back until the listing takes this listing.
  std::vector<std::string> children;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable work;   // for the workers: a directory to read
  std::condition_variable ready;  // for the listing: a listing read
  bool active = false;
  uint64_t walk = 0;  // counts the walks, so that a late result of the last one is dropped
  Wanted wanted;
  WalkRule walked_into = nullptr;
  const GroupPreparation* preparation = nullptr;  // of the groups of what is read ahead
  std::map<WalkKey, Task> waiting;
  std::map<WalkKey, Slot> taken;  // being read, or read and not yet taken by the listing
  std::mutex spare_mutex;
  std::vector<std::unique_ptr<Listing>> spare;
  std::atomic<std::size_t> most_spare{2};  // spare listings kept at most
  uint64_t next_id = 0;
  bool stopping = false;  // the workers are to end
  std::vector<pthread_t> threads;
  std::size_t workers = 0;          // at most, started as there is work for them
  std::size_t network_workers = 0;  // at most, below a network directory
  std::size_t descriptors = 0;      // the share of the walk
  bool network = false;             // the walk has gone below a network directory
  // Workers at most once a read has waited for the disk (a cold cache),
  // and whether one has.
  std::size_t blocking_workers = 0;
  bool blocking = false;
  std::size_t blocked_reads = 0;  // in this walk, and all of its workers' reads
  std::size_t reads = 0;
  std::size_t window = 0;      // listings ahead of the next waiting directory
  std::size_t most_taken = 0;  // listings held in all
  std::size_t most_parents = 0;
  std::size_t running = 0;  // workers not waiting for work
  std::size_t reading = 0;  // workers reading a directory
  // Directories whose records are being filled, offered to the threads
  // that have nothing else to do (DirectoryRead::read_records); the
  // directory that the listing waits for is helped first.
  struct Offer {
    WalkKey key;
    RecordFill* fill;
    std::size_t helpers;
  };
  std::vector<Offer> offers;
  std::optional<WalkKey> awaited;
  std::condition_variable helped;  // for a reader: its helpers have left
  // Read without the lock, to decide whether to offer: workers waiting
  // for work, and whether the listing waits for a directory.
  std::atomic<std::size_t> sleeping{0};
  std::atomic<bool> listing_waits{false};
  // The descriptors that the read ahead holds, and how many it may hold.
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> share{0};
  // Descriptors of directories let go of, to be closed without the lock
  // held (close_let_go): on a network file system a close of a directory
  // that was read waits for a round trip to the server.
  std::mutex closing_mutex;
  std::vector<int> closing;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: workers may outlive every caller
  return *p;
}

}  // namespace

Parent::~Parent() {
  if (!fd.valid()) return;
  Pool& p = pool();
  int handle = fd.release();
  try {
    std::lock_guard lock(p.closing_mutex);
    p.closing.push_back(handle);
    return;
  } catch (const std::bad_alloc&) {
  }
  ::close(handle);
  p.held.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

// Closes the descriptors of the directories let go of; called without the
// pool's lock, by a worker before each directory that it reads, by the
// listing's thread before its own reads, and when the read ahead stops.
void close_let_go() {
  Pool& p = pool();
  std::vector<int> closing;
  {
    std::lock_guard lock(p.closing_mutex);
    if (p.closing.empty()) return;
    closing.swap(p.closing);
  }
  for (int handle : closing) {
    ::close(handle);
    p.held.fetch_sub(1, std::memory_order_relaxed);
  }
  std::lock_guard lock(p.closing_mutex);
  // The vector's room, for the next ones.
  if (p.closing.empty()) {
    closing.clear();
    p.closing.swap(closing);
  }
}

// The descriptor that `open` gives (an openat, or a dup), held within the
// read ahead's share: beyond it `open` is not called, and the Parent holds
// no descriptor, as when the open fails. So the read ahead never holds
// more than its share, whatever the listing's thread needs meanwhile.
template <typename Open>
std::shared_ptr<Parent> hold_descriptor(Open open) {
  auto parent = std::make_shared<Parent>();
  Pool& p = pool();
  if (p.held.fetch_add(1, std::memory_order_relaxed) < p.share.load(std::memory_order_relaxed)) {
    int fd = open();
    if (fd >= 0) {
      parent->fd.reset(fd);
      return parent;
    }
  }
  p.held.fetch_sub(1, std::memory_order_relaxed);
  return parent;
}

std::shared_ptr<Parent> hold_duplicate(int fd) {
  return hold_descriptor([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

// The keys of the directories below `key` lie from it (exclusive) to this
// one (exclusive); nullopt: to the end (below the top).
std::optional<WalkKey> end_of_subtree(const WalkKey& key) {
  if (key.empty()) return std::nullopt;
  WalkKey next = key;
  ++next.back();
  return next;
}

template <typename Map>
void erase_subtree(Map* map, const WalkKey& key) {
  auto from = map->upper_bound(key);
  std::optional<WalkKey> end = end_of_subtree(key);
  map->erase(from, end ? map->lower_bound(*end) : map->end());
}

// The spare listings have a lock of their own, which the listing's thread
// takes twice for each directory: not the pool's, for which the workers
// queue. (Taken with the pool's lock held or not; never the other way.)
std::unique_ptr<Listing> spare_locked(Pool& p) {
  {
    std::lock_guard lock(p.spare_mutex);
    if (!p.spare.empty()) {
      std::unique_ptr<Listing> listing = std::move(p.spare.back());
      p.spare.pop_back();
      return listing;
    }
  }
  return std::make_unique<Listing>();
}

void recycle_locked(Pool& p, std::unique_ptr<Listing> listing) {
  if (!listing) return;
  listing->trim();
  std::lock_guard lock(p.spare_mutex);
  // Enough for every listing in flight; more would only hold memory.
  if (p.spare.size() >= p.most_spare.load(std::memory_order_relaxed)) return;
  try {
    p.spare.push_back(std::move(listing));
  } catch (const std::bad_alloc&) {
    // Dropped instead.
  }
}

// How many of the waiting directories workers may start on now: fewer
// than `window` listings are to be held for directories before them in the
// walk (those after, read when these were not yet known, do not hold them
// back), and not too many in all.
std::size_t startable_locked(const Pool& p) {
  if (!p.active || p.waiting.empty() || p.taken.size() >= p.most_taken) return 0;
  const WalkKey& next = p.waiting.begin()->first;
  std::size_t before = 0;
  for (auto slot = p.taken.begin(); slot != p.taken.end() && slot->first < next; ++slot)
    if (++before >= p.window) return 0;
  return std::min({p.window - before, p.most_taken - p.taken.size(), p.waiting.size()});
}

bool may_start_locked(const Pool& p) { return startable_locked(p) > 0; }

bool start_worker_locked(Pool& p);

// Wakes a sleeping worker, or starts one, when there is work for one more:
// a worker woken reads a few directories in a row, since each wake costs
// more than a little reading. So a walk of few directories starts few
// workers, and one without subdirectories none. Below a network directory
// a wake costs nothing beside the round trips that a directory read waits
// for: a worker for each directory that may be started on, all at once.
void wake_workers_locked(Pool& p) {
  std::size_t startable = startable_locked(p);
  std::size_t per_wake = p.network ? 1 : kReadsPerWake;
  std::size_t wanted = std::min(p.workers, (startable + per_wake - 1) / per_wake);
  if (p.running >= wanted) return;
  if (!p.network) {
    if (p.threads.size() > p.running) p.work.notify_one();
    else if (!start_worker_locked(p)) p.workers = p.threads.size();
    return;
  }
  std::size_t more = wanted - p.running;
  for (std::size_t sleeping = p.threads.size() - p.running; sleeping > 0 && more > 0; --sleeping) {
    p.work.notify_one();
    --more;
  }
  for (; more > 0; --more) {
    if (start_worker_locked(p)) continue;
    p.workers = p.threads.size();
    break;
  }
}

// The subdirectories of the directory at `key` become waiting work, each
// opened from `parent` when its turn comes. What was waiting below `key`
// before is dropped.
// How many workers may run, and what that allows them to hold.
void set_workers_locked(Pool& p, std::size_t workers) {
  p.workers = workers;
  // What the directories may hold; the rest is for the entries that the
  // workers open one at a time (the FAT ioctl), which are not counted.
  p.share.store(p.descriptors - workers, std::memory_order_relaxed);
  p.window = workers * kListingsPerWorker;
  p.most_taken = p.window + workers;
  p.most_spare.store(p.most_taken + 2, std::memory_order_relaxed);
  p.most_parents = workers * 3;
}

// Where the read ahead cannot serve what it reads (times that tell
// nothing, listing.h), the listing reads every directory itself, and no
// worker opens one in vain.
void add_children_locked(Pool& p, const WalkKey& key, const std::shared_ptr<Parent>& parent,
                         DirectoryTimes times, const std::vector<std::string>& children) {
  erase_subtree(&p.waiting, key);
  if (!p.active || times == DirectoryTimes::kUntold || children.empty() || !parent ||
      !parent->fd.valid())
    return;
  // Below a network directory, as many workers as its latency wants.
  if (times == DirectoryTimes::kNetwork && !p.network) {
    p.network = true;
    set_workers_locked(p, p.network_workers);
  }
  WalkKey child = key;
  child.push_back(0);
  // Room for one more parent handle: directories later in the walk give
  // theirs up first.
  while (p.held.load() > p.most_parents && !p.waiting.empty() && child < p.waiting.rbegin()->first)
    p.waiting.erase(std::prev(p.waiting.end()));
  if (p.held.load() > p.most_parents) return;
  for (uint32_t i = 0; i < children.size(); ++i) {
    child.back() = i;
    p.waiting.insert_or_assign(child, Task{parent, children[i]});
  }
  while (p.waiting.size() > kMostWaiting) p.waiting.erase(std::prev(p.waiting.end()));
  wake_workers_locked(p);
}

// Opens the task's directory within the read ahead's share and reads its
// entries (DirectoryRead::read_entries), for a listing taken later.
bool read_task_entries(DirectoryRead& read, const Task& task, const Wanted& wanted,
                       Listing* listing, WalkRule walked_into) {
  constexpr int kOpenWalked = kOpenDirectory | O_NOFOLLOW;
  int parent = task.parent->fd.get();
  const char* name = task.name.c_str();
  return read.read_entries(
      hold_descriptor([parent, name] { return ::openat(parent, name, kOpenWalked); }), wanted,
      listing, walked_into, true);
}

// The listing's own reading of a directory that no worker has read.
DirectoryRead& listing_read() {
  static DirectoryRead* read = new DirectoryRead;  // never destroyed: outlives every caller
  return *read;
}

// Whether an offered directory has chunks left (that the listing waits
// for, with `awaited_only`); the lock is held.
Pool::Offer* offer_to_help_locked(Pool& p, bool awaited_only) {
  Pool::Offer* chosen = nullptr;
  for (Pool::Offer& offer : p.offers) {
    if (offer.fill->all_taken()) continue;
    if (p.awaited && offer.key == *p.awaited) return &offer;
    if (!awaited_only && (chosen == nullptr || offer.key < chosen->key)) chosen = &offer;
  }
  return awaited_only ? nullptr : chosen;
}

// Fills chunks of an offered directory, the lock released meanwhile; false
// when there was none to help.
bool help_locked(Pool& p, std::unique_lock<std::mutex>& lock, bool awaited_only) {
  Pool::Offer* offer = offer_to_help_locked(p, awaited_only);
  if (offer == nullptr) return false;
  RecordFill* fill = offer->fill;
  ++offer->helpers;
  lock.unlock();
  fill->fill();
  lock.lock();
  for (Pool::Offer& o : p.offers) {
    if (o.fill != fill) continue;
    if (--o.helpers == 0) p.helped.notify_all();
    break;
  }
  return true;
}

// Offers the chunks of the directory at `key` while `fill_own` fills them
// on this thread, and takes the offer back once they are all taken,
// waiting for the helpers to finish theirs; the lock is not held.
template <typename FillOwn>
void share_locked_out(Pool& p, std::unique_lock<std::mutex>& lock, const WalkKey& key,
                      RecordFill* fill, FillOwn fill_own) {
  // Offered only where a worker sleeps, or the listing waits: otherwise
  // nobody would help, and the offer would cost the pool's lock twice.
  if (p.sleeping.load(std::memory_order_relaxed) == 0 &&
      !p.listing_waits.load(std::memory_order_relaxed)) {
    fill_own();
    return;
  }
  lock.lock();
  bool offered = true;
  try {
    p.offers.push_back(Pool::Offer{key, fill, 0});
  } catch (const std::bad_alloc&) {
    offered = false;
  }
  // The listing waits for it: the sleeping workers may help.
  if (offered && p.awaited && *p.awaited == key) p.work.notify_all();
  lock.unlock();
  fill_own();
  if (!offered) return;
  lock.lock();
  for (;;) {
    auto offer = std::find_if(p.offers.begin(), p.offers.end(),
                              [fill](const Pool::Offer& o) { return o.fill == fill; });
    if (offer->helpers == 0) {
      p.offers.erase(offer);
      break;
    }
    p.helped.wait(lock);
  }
  lock.unlock();
}

// Tests take every read for one that waited for the disk.
std::atomic<bool> every_read_blocks{false};

// What this thread has read from a disk so far (in blocks): a directory
// read that reads none found everything in the caches.
uint64_t input_blocks() {
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_inblock);
}

// A worker's read waited for the disk: once kBlockedReads have, and at
// least half of all the workers' reads so far, more workers than the CPUs
// keep more reads in flight, as many as the share allows (at most
// kMostWorkers); a few blocks that a warm tree lost from the caches change
// nothing. On a network file system the workers are as
// many as its latency wants already.
void reads_block_locked(Pool& p) {
  if (p.blocking || p.network || !p.active || ++p.blocked_reads < kBlockedReads ||
      2 * p.blocked_reads < p.reads)
    return;
  p.blocking = true;
  if (p.blocking_workers <= p.workers) return;
  set_workers_locked(p, p.blocking_workers);
  wake_workers_locked(p);
}

// Reads the first waiting directory into its slot; the lock is held on
// entry and on return, and released while the directory is read.
void read_one_locked(Pool& p, std::unique_lock<std::mutex>& lock, DirectoryRead& read) {
  auto first = p.waiting.begin();
  WalkKey key = first->first;
  auto slot = p.taken.try_emplace(key).first;
  // From here on nothing allocates until the slot is filled, so that the
  // listing never waits for a slot that no worker fills.
  Task task = std::move(first->second);
  p.waiting.erase(first);
  uint64_t id = slot->second.id = ++p.next_id;
  uint64_t walk = p.walk;
  Wanted wanted = p.wanted;
  WalkRule walked_into = p.walked_into;
  const GroupPreparation* preparation = p.preparation;
  std::unique_ptr<Listing> listing;
  {
    std::lock_guard spare(p.spare_mutex);
    if (!p.spare.empty()) {
      listing = std::move(p.spare.back());
      p.spare.pop_back();
    }
  }
  lock.unlock();
  close_let_go();
  uint64_t blocks = input_blocks();

  // Still this walk's, and not gone past by the listing.
  auto current = [&] {
    slot = p.taken.find(key);
    return p.walk == walk && slot != p.taken.end() && slot->second.id == id;
  };
  try {
    if (!listing) listing = std::make_unique<Listing>();
    bool readable = read_task_entries(read, task, wanted, listing.get(), walked_into);
    task.parent.reset();
    if (readable && read.early() && !read.children().empty()) {
      lock.lock();
      if (current()) add_children_locked(p, key, read.directory(), read.times(), read.children());
      lock.unlock();
    }
    bool differ =
        readable && read.read_records(walked_into, listing.get(), [&](RecordFill* fill, auto own) {
          share_locked_out(p, lock, key, fill, own);
        });
    // The listing's group, made here rather than on the listing's thread.
    if (readable && preparation != nullptr && !read.ran_short()) listing->prepare(preparation);
    // And what its subdirectory scan will deliver.
    if (readable) listing->mark_walked(walked_into);
    bool blocked = input_blocks() > blocks || every_read_blocks.load(std::memory_order_relaxed);
    lock.lock();
    ++p.reads;
    if (blocked) reads_block_locked(p);
    if (!readable) listing.reset();
    if (current() && differ && wanted.access) {
      // Reading the subdirectories may set their access times, which
      // the listing of this directory shows; should the listing read
      // this directory itself (it changed meanwhile), it must see them
      // as they were before. So they wait until the listing takes this
      // (and are then opened from the listing's handle of it).
      slot->second.children = read.children();
    } else if (current() && differ) {
      // Not made known early, or not those of the records (the directory
      // changed meanwhile).
      erase_subtree(&p.taken, key);
      add_children_locked(p, key, read.directory(), read.times(), read.children());
    }
  } catch (...) {
    // Out of memory: the listing reads this directory itself.
    if (!lock.owns_lock()) lock.lock();
    listing.reset();
  }
  read.done();
  if (!current()) {
    recycle_locked(p, std::move(listing));
    return;
  }
  slot->second.listing = std::move(listing);
  slot->second.done = true;
  p.ready.notify_one();  // only the listing waits
}

// A worker's reading of a directory, counted while it lasts (the lock is
// held when it begins and when it ends).
class WorkerReading {
 public:
  explicit WorkerReading(Pool& p) : p_(p) { ++p_.reading; }
  WorkerReading(const WorkerReading&) = delete;
  WorkerReading& operator=(const WorkerReading&) = delete;
  ~WorkerReading() {
    if (--p_.reading == 0) p_.ready.notify_all();
  }

 private:
  Pool& p_;
};

// A worker helps the directory that the listing waits for first, then
// starts on a waiting one, then helps any other being read.
void work(Pool& p) {
  DirectoryRead read;
  std::unique_lock lock(p.mutex);
  for (;;) {
    if (help_locked(p, lock, true)) continue;
    if (!may_start_locked(p)) {
      if (help_locked(p, lock, false)) continue;
      --p.running;
      p.sleeping.fetch_add(1, std::memory_order_relaxed);
      p.work.wait(lock, [&] {
        return p.stopping || may_start_locked(p) || offer_to_help_locked(p, true) != nullptr;
      });
      p.sleeping.fetch_sub(1, std::memory_order_relaxed);
      ++p.running;
      if (p.stopping) return;
      // Another may be wanted too.
      wake_workers_locked(p);
      continue;
    }
    WorkerReading reading(p);
    read_one_locked(p, lock, read);
  }
}

// A worker ends when the walk does. Memory may run out in the bookkeeping
// of the waiting directories; then that directory's subdirectories are not
// read ahead, and the listing reads them itself.
void* worker_main(void*) {
  may_give_up_handles = false;
  Pool& p = pool();
  for (;;) {
    try {
      work(p);
      return nullptr;
    } catch (...) {
    }
  }
}

// As many workers as the process may use CPUs, up to kMostWorkers, none on
// a single CPU (the listing would only wait for them), and no more than a
// share of `share` descriptors allows (kDescriptorsPerWorker), nor the
// data limit (threads_within_data_limit).
std::size_t workers_for(std::size_t share) {
  std::size_t cpus = usable_cpus();
  std::size_t workers = cpus < 2 ? 0 : std::min(kMostWorkers, cpus);
  return std::min({workers, share / kDescriptorsPerWorker, threads_within_data_limit()});
}

// While reads wait for the disk: as many as the share allows, whatever
// the CPUs.
std::size_t blocking_workers_for(std::size_t share) {
  return std::min({kMostWorkers, share / kDescriptorsPerWorker, threads_within_data_limit()});
}

// On a network file system a worker mostly waits for the server: as many
// as keep kNetworkWorkers round trips in flight, whatever the CPUs, within
// the share.
std::size_t network_workers_for(std::size_t share) {
  return std::min({kNetworkWorkers, share / kDescriptorsPerWorker, threads_within_data_limit()});
}

bool start_worker_locked(Pool& p) {
  pthread_t thread;
  if (!start_thread(worker_main, kWorkerStack, kWorkerName, &thread)) return false;
  p.threads.push_back(thread);
  ++p.running;
  return true;
}

}  // namespace

bool start_read_ahead(SearchFields fields, WalkRule walked_into, DirectoryTimes top,
                      const GroupPreparation* preparation) {
  if (top == DirectoryTimes::kUntold) return false;
  std::size_t share = read_ahead_descriptors();
  std::size_t network = network_workers_for(share);
  std::size_t workers = top == DirectoryTimes::kNetwork ? network : workers_for(share);
  if (workers == 0) return false;
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  std::size_t blocking = blocking_workers_for(share);
  p.threads.reserve(std::max({workers, network, blocking}));
  p.descriptors = share;
  p.network_workers = std::max(workers, network);
  p.network = top == DirectoryTimes::kNetwork;
  p.blocking = false;
  p.blocked_reads = p.reads = 0;
  p.blocking_workers = blocking;
  set_workers_locked(p, workers);
  p.running = 0;
  p.active = true;
  ++p.walk;
  p.wanted = wanted_for(fields, kSearchAll);
  p.walked_into = walked_into;
  // Stamps are packed as the groups are made: only where no lock is taken.
  bool stamps = p.wanted.write || p.wanted.access || p.wanted.creation || p.wanted.exact;
  p.preparation = stamps && local_zone() == nullptr ? nullptr : preparation;
  return true;
}

void stop_read_ahead() {
  Pool& p = pool();
  std::vector<pthread_t> threads;
  {
    std::lock_guard lock(p.mutex);
    p.active = false;
    p.stopping = true;
    ++p.walk;
    p.waiting.clear();
    for (auto& [key, slot] : p.taken) recycle_locked(p, std::move(slot.listing));
    p.taken.clear();
    threads.swap(p.threads);
    p.work.notify_all();
  }
  // A worker in the middle of a directory finishes it first.
  for (pthread_t thread : threads) ::pthread_join(thread, nullptr);
  close_let_go();
  std::lock_guard lock(p.mutex);
  p.stopping = false;
  p.workers = p.running = 0;
  // The groups go back to the walk's preparation, which may end with it.
  std::lock_guard spare(p.spare_mutex);
  for (std::unique_ptr<Listing>& listing : p.spare) listing->discard_group();
  p.preparation = nullptr;
}

void read_ahead_below(const WalkKey& key, int fd, DirectoryTimes times,
                      const std::vector<std::string>& children) {
  close_let_go();
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  if (!p.active) return;
  p.waiting.erase(p.waiting.begin(), p.waiting.upper_bound(key));
  p.taken.erase(p.taken.begin(), p.taken.upper_bound(key));
  // What workers found below it before is out of date.
  erase_subtree(&p.waiting, key);
  erase_subtree(&p.taken, key);
  if (children.empty()) return;
  add_children_locked(p, key, hold_duplicate(fd), times, children);
}

std::unique_ptr<Listing> listing_for(const WalkKey& key, const struct stat& now, int fd,
                                     bool* prepared) {
  *prepared = false;
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  if (!p.active) return nullptr;
  p.waiting.erase(p.waiting.begin(), p.waiting.upper_bound(key));
  p.taken.erase(p.taken.begin(), p.taken.lower_bound(key));
  auto slot = p.taken.find(key);
  if (slot != p.taken.end()) {
    // While a worker reads it, the listing reads the next waiting
    // directory in the workers' stead rather than sleep; not below a
    // network directory, where that read would keep the listing waiting
    // for its round trips longer than the worker's read.
    p.awaited = key;
    p.listing_waits.store(true, std::memory_order_relaxed);
    while (slot != p.taken.end() && !slot->second.done) {
      if (offer_to_help_locked(p, true) != nullptr) {
        p.work.notify_all();
        help_locked(p, lock, true);
      } else if (!p.network && may_start_locked(p)) {
        read_one_locked(p, lock, listing_read());
      } else {
        p.ready.wait(lock);
      }
      slot = p.taken.find(key);
    }
    p.awaited.reset();
    p.listing_waits.store(false, std::memory_order_relaxed);
  }
  if (slot != p.taken.end()) {
    Slot taken = std::move(slot->second);
    p.taken.erase(slot);
    if (taken.listing && taken.listing->serves(now)) {
      if (!taken.children.empty())
        add_children_locked(p, key, hold_duplicate(fd), taken.listing->times(), taken.children);
      wake_workers_locked(p);
      *prepared = true;
      return std::move(taken.listing);
    }
    recycle_locked(p, std::move(taken.listing));
  }
  // No worker has read it, or not as it is now: the listing reads it, the
  // way a worker does, so that the workers can go on below it at once.
  // What they found below it before is out of date.
  erase_subtree(&p.waiting, key);
  erase_subtree(&p.taken, key);
  Wanted wanted = p.wanted;
  WalkRule walked_into = p.walked_into;
  std::unique_ptr<Listing> listing = spare_locked(p);
  lock.unlock();
  close_let_go();
  DirectoryRead& read = listing_read();
  try {
    bool readable =
        read.read_entries(hold_duplicate(fd), wanted, listing.get(), walked_into, false);
    if (readable && read.early() && !read.children().empty()) {
      lock.lock();
      add_children_locked(p, key, read.directory(), read.times(), read.children());
      lock.unlock();
    }
    // The listing waits for this one: idle workers help it.
    bool differ =
        readable && read.read_records(walked_into, listing.get(), [&](RecordFill* fill, auto own) {
          {
            std::lock_guard awaiting(p.mutex);
            p.awaited = key;
            p.listing_waits.store(true, std::memory_order_relaxed);
          }
          share_locked_out(p, lock, key, fill, own);
          std::lock_guard awaiting(p.mutex);
          p.awaited.reset();
          p.listing_waits.store(false, std::memory_order_relaxed);
        });
    lock.lock();
    if (!readable || read.ran_short()) {
      // The listing's own scan reads it again as it goes, from the start
      // (the descriptor read here shares its position).
      ::lseek(fd, 0, SEEK_SET);
      read.done();
      recycle_locked(p, std::move(listing));
      return nullptr;
    }
    if (differ) {
      erase_subtree(&p.taken, key);
      add_children_locked(p, key, read.directory(), read.times(), read.children());
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    ::lseek(fd, 0, SEEK_SET);
    read.done();
    recycle_locked(p, std::move(listing));
    return nullptr;
  }
  read.done();
  return listing;
}

std::unique_ptr<Listing> spare_listing() { return spare_locked(pool()); }

void recycle_listing(std::unique_ptr<Listing> listing) {
  recycle_locked(pool(), std::move(listing));
}

void wait_for_read_ahead() {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  p.ready.wait(lock, [&] {
    for (const auto& [key, slot] : p.taken)
      if (!slot.done) return false;
    return !may_start_locked(p);
  });
}

std::size_t read_ahead_workers() { return workers_for(read_ahead_descriptors()); }

std::size_t read_ahead_workers_when_reads_block() {
  std::size_t share = read_ahead_descriptors();
  return workers_for(share) == 0 ? 0 : blocking_workers_for(share);
}

std::size_t read_ahead_worker_limit() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.active ? p.workers : 0;
}

bool set_reads_block(bool on) { return every_read_blocks.exchange(on); }

bool give_up_read_ahead() {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  if (!p.active) return false;
  bool holding = p.held.load() > 0 || p.reading > 0;
  // Nothing more is read (even when nothing is held just now: it would
  // be taken from the listing later), and what waited is dropped with its
  // parents' handles; a worker in the middle of a directory finishes it,
  // and closes it, before this returns.
  p.active = false;
  ++p.walk;
  p.waiting.clear();
  for (auto& [key, slot] : p.taken) recycle_locked(p, std::move(slot.listing));
  p.taken.clear();
  p.ready.wait(lock, [&] { return p.reading == 0; });
  lock.unlock();
  close_let_go();
  return holding;
}

}  // namespace vek::posix
