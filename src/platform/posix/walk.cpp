// The -R walk on Linux: read once, and read ahead (walk.h).
#include "platform/posix/walk.h"

#include <sys/stat.h>
#include <time.h>

#include <new>
#include <utility>

#include "platform/posix/descriptors.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/search.h"

namespace vek {
namespace posix {
namespace {

constexpr SearchFields kWalkHints = kSearchHintSubdirectories;
// Subdirectories of one directory handed on to the workers at most.
constexpr std::size_t kMostChildren = 256;
// The walk is read ahead to this depth; a deeper tree is read by the
// listing alone below it (each directory's place in the walk costs memory
// and time in proportion to its depth).
constexpr std::size_t kDeepestReadAhead = 256;

// An open subdirectory scan, and how many of its results the walk has
// gone into so far.
struct WalkLevel {
  const Search* search;
  std::optional<WalkKey> key;
  uint32_t walked = 0;
};

struct WalkState {
  bool active = false;
  SearchFields fields = kSearchFieldsAll;
  WalkRule walked_into = nullptr;
  const GroupPreparation* preparation = nullptr;
  // The read ahead starts at the top's listing scan, when the top's file
  // system is known (read_ahead.h).
  bool read_ahead_due = false;
  bool reading_ahead = false;
  // Memory ran out in the walk's own bookkeeping: the rest of the walk is
  // made of plain scans.
  bool plain = false;
  bool at_top = false;  // the top's listing is still to come
  std::vector<WalkLevel> levels;
  std::optional<WalkKey> listed;  // the place of the latest listing
  // What the latest listing scan delivered, for its subdirectory scan, and
  // its handle.
  std::unique_ptr<Listing> kept;
  Fd kept_handle;
  std::string kept_handle_text;
  WalkCounts counts;
};

WalkState& state() {
  static WalkState* w = new WalkState;  // never destroyed: outlives every caller
  return *w;
}

void keep(WalkState& w, std::unique_ptr<Listing> listing) {
  if (w.kept) recycle_listing(std::move(w.kept));
  w.kept = std::move(listing);
}

// What a scan of the walk adds to it allocates memory, which may run out:
// the walk then goes on with plain scans, as the listing would without
// it, and nothing more is read ahead.
void give_up(WalkState& w) {
  w.plain = true;
  keep(w, nullptr);
  if (w.reading_ahead) stop_read_ahead();
  w.reading_ahead = w.read_ahead_due = false;
}

// The place of the directory that the listing lists next.
std::optional<WalkKey> next_listing_key(WalkState& w) {
  if (w.at_top) {
    w.at_top = false;
    return WalkKey{};
  }
  if (w.levels.empty() || !w.levels.back().key || w.levels.back().walked == 0) return std::nullopt;
  if (w.levels.back().key->size() >= kDeepestReadAhead) return std::nullopt;
  WalkKey key = *w.levels.back().key;
  key.push_back(w.levels.back().walked - 1);
  return key;
}

}  // namespace

WalkRole walk_role(std::string_view last, uint16_t mask, SearchFields fields) {
  WalkState& w = state();
  if (!w.active || w.plain || last != "*.*" || mask != kSearchAll) return WalkRole::kNone;
  if (fields == (kSearchFieldsNames | kWalkHints)) return WalkRole::kSubdirectories;
  if (fields == w.fields) return WalkRole::kListing;
  return WalkRole::kNone;
}

void begin_walk_scan(Search* search) {
  WalkState& w = state();
  WalkScan& scan = search->walk;
  try {
    if (scan.role == WalkRole::kListing) {
      scan.key = next_listing_key(w);
      w.listed = scan.key;
    } else {
      // The subdirectory scan of the directory just listed.
      scan.key = w.listed;
      w.levels.push_back(WalkLevel{search, scan.key, 0});
    }
  } catch (const std::bad_alloc&) {
    give_up(w);
  }
}

namespace {

bool open_walk_scan_unless_out_of_memory(WalkState& w, Search* search) {
  WalkScan& scan = search->walk;
  int fd = search->directory.get();
  struct stat now;
  if (scan.role == WalkRole::kSubdirectories) {
    bool served = ::fstat(fd, &now) == 0 && w.kept && w.kept->serves(now);
    if (!served) {
      ++w.counts.subdirectory_scans_read;
      return false;
    }
    search->identity = Identity{now.st_dev, now.st_ino};
    scan.served = std::move(w.kept);
    scan.names_only = true;
    ++w.counts.subdirectory_scans_kept;
    return true;
  }
  // The clock first: a change after the status gets a stamp no earlier.
  struct timespec clock;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &clock) != 0 || ::fstat(fd, &now) != 0) {
    ++w.counts.listings_read;
    return false;
  }
  search->identity = Identity{now.st_dev, now.st_ino};
  // The status tells the attribute source the directory's mount.
  search->attribute_source.device_known = true;
  search->attribute_source.device = now.st_dev;
  scan.times = directory_times(fd, now.st_dev);
  if (w.read_ahead_due && scan.key && scan.key->empty()) {
    w.read_ahead_due = false;
    w.reading_ahead = start_read_ahead(w.fields, w.walked_into, scan.times, w.preparation);
  }
  if (w.reading_ahead && scan.key) {
    bool prepared = false;
    if (std::unique_ptr<Listing> listing = listing_for(*scan.key, now, fd, &prepared)) {
      scan.served = std::move(listing);
      ++(prepared ? w.counts.listings_prepared : w.counts.listings_read);
      return true;
    }
  }
  ++w.counts.listings_read;
  scan.keeping = spare_listing();
  scan.keeping->begin(fd, now, clock);
  return false;
}

}  // namespace

bool open_walk_scan(Search* search) {
  WalkState& w = state();
  if (w.plain) return false;
  try {
    return open_walk_scan_unless_out_of_memory(w, search);
  } catch (const std::bad_alloc&) {
    search->walk.keeping.reset();
    give_up(w);
    return false;
  }
}

bool next_served(Search* search, SearchRecord* record) {
  WalkScan& scan = search->walk;
  if (scan.names_only) {
    // A subdirectory scan: only what the walk goes into.
    const std::vector<uint32_t>& walked = scan.served->walked(state().walked_into);
    if (scan.next >= walked.size()) return false;
    scan.served->get_names_only(walked[scan.next++], record);
    return true;
  }
  if (scan.next >= scan.served->size()) return false;
  scan.served->get(scan.next, record);
  ++scan.next;
  return true;
}

bool walk_passes_over(const Search& search, const SearchRecord& record) {
  return search.walk.role == WalkRole::kSubdirectories && !state().walked_into(record);
}

void walk_scan_delivered(Search* search, const SearchRecord& record) {
  WalkState& w = state();
  WalkScan& scan = search->walk;
  if (w.plain) return;
  if (scan.role == WalkRole::kSubdirectories) {
    for (auto level = w.levels.rbegin(); level != w.levels.rend(); ++level) {
      if (level->search != search) continue;
      if (w.walked_into(record)) ++level->walked;
      break;
    }
    return;
  }
  if (scan.served) return;
  try {
    if (scan.keeping && !scan.keeping->add(record)) recycle_listing(std::move(scan.keeping));
    // More would only be forgotten again (read_ahead.h).
    if (w.reading_ahead && scan.key && scan.children.size() < kMostChildren &&
        w.walked_into(record))
      scan.children.push_back(record.name);
  } catch (const std::bad_alloc&) {
    give_up(w);
  }
}

void walk_scan_skipped_vanished(Search* search) { search->walk.skipped_vanished = true; }

void walk_scan_ended(Search* search, bool read_without_error) {
  WalkState& w = state();
  WalkScan& scan = search->walk;
  scan.ended = true;
  if (scan.role != WalkRole::kListing || w.plain) return;
  if (scan.served) {
    keep(w, std::move(scan.served));
    return;
  }
  if (scan.keeping) {
    scan.keeping->finish(read_without_error, scan.skipped_vanished);
    keep(w, std::move(scan.keeping));
  } else {
    keep(w, nullptr);
  }
  try {
    if (w.reading_ahead && scan.key)
      read_ahead_below(*scan.key, search->directory.get(), scan.times, scan.children);
  } catch (const std::bad_alloc&) {
    give_up(w);
  }
  scan.children.clear();
}

void close_walk_scan(Search* search) {
  WalkState& w = state();
  WalkScan& scan = search->walk;
  if (scan.role == WalkRole::kSubdirectories) {
    for (auto level = w.levels.end(); level != w.levels.begin();) {
      --level;
      if (level->search != search) continue;
      w.levels.erase(level);
      break;
    }
  }
  if (scan.served) recycle_listing(std::move(scan.served));
  if (scan.keeping) recycle_listing(std::move(scan.keeping));
  scan = WalkScan{};
}

void keep_listing_handle(Search* closed) {
  WalkState& w = state();
  w.kept_handle.reset();
  if (!w.active || w.plain || closed->walk.role != WalkRole::kListing || !closed->scanning ||
      !closed->directory.valid())
    return;
  try {
    w.kept_handle_text.assign(closed->key.view());
  } catch (const std::bad_alloc&) {
    return;  // kept only to save work
  }
  w.kept_handle = std::move(closed->directory);
}

Fd take_listing_handle(std::string_view text) {
  WalkState& w = state();
  if (!w.kept_handle.valid() || text != w.kept_handle_text) return Fd();
  ++w.counts.handles_handed_on;
  return std::move(w.kept_handle);
}

bool give_up_listing_handle() {
  WalkState& w = state();
  if (!w.kept_handle.valid() || is_borrowed(w.kept_handle.get())) return false;
  w.kept_handle.reset();
  return true;
}

const void* take_prepared_group(Search* search) {
  WalkScan& scan = search->walk;
  if (scan.role != WalkRole::kListing || !scan.served || scan.ended || scan.next != 1)
    return nullptr;
  const void* group = scan.served->prepared();
  if (group == nullptr) return nullptr;
  scan.next = scan.served->size();
  // Kept for the subdirectory scan, as at the end of any listing scan.
  walk_scan_ended(search, true);
  return group;
}

WalkCounts walk_counts() { return state().counts; }

}  // namespace posix

void walk_begins(SearchFields fields, WalkRule walked_into, const GroupPreparation* preparation) {
  posix::WalkState& w = posix::state();
  posix::raise_descriptor_limit();
  w.active = true;
  w.fields = fields;
  w.walked_into = walked_into;
  w.preparation = preparation;
  w.at_top = true;
  w.plain = false;
  w.levels.clear();
  w.listed.reset();
  posix::keep(w, nullptr);
  // Started at the top's listing scan (where memory running out for it
  // gives the read ahead up like the rest of the walk's bookkeeping).
  w.reading_ahead = false;
  w.read_ahead_due = true;
}

void walk_ends() {
  posix::WalkState& w = posix::state();
  if (!w.active) return;
  w.active = false;
  w.levels.clear();
  w.kept_handle.reset();
  posix::keep(w, nullptr);
  if (w.reading_ahead) posix::stop_read_ahead();
  w.reading_ahead = w.read_ahead_due = false;
}

}  // namespace vek
