// File searches on Linux: DosFindFirst, DosFindNext and DosFindClose over
// the table of open searches. A search with wildcards scans its directory
// through one open handle, reading the entries in batches as it goes; one
// without finds its single entry by the resolution rule. Searches are
// independent, each with its own handle and position; beyond a budget of
// handles they park (parking.h).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/common/name_matching.h"
#include "platform/common/result_codes.h"
#include "platform/common/search_handles.h"
#include "platform/common/search_mask.h"
#include "platform/common/search_path.h"
#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/folded_index.h"
#include "platform/posix/local_time.h"
#include "platform/posix/parking.h"
#include "platform/posix/record.h"
#include "platform/posix/record_fill.h"
#include "platform/posix/resolution.h"
#include "platform/posix/search.h"
#include "platform/posix/walk.h"

namespace vek {
namespace posix {
namespace {

constexpr std::size_t kSpareSearches = 8;

struct SearchTable {
  host::SearchHandles<Search> open;
  // The open searches by the hash of their directory text.
  std::unordered_multimap<uint64_t, Search*> by_key;
  // Closed searches kept for reuse, with their buffers.
  std::vector<std::unique_ptr<Search>> spare;
  PathReading reading;  // of the path that DosFindFirst resolves
};

SearchTable& table() {
  static SearchTable* t = [] {
    auto* made = new SearchTable;  // never destroyed: outlives every caller
    // So that a search given back never needs memory.
    made->spare.reserve(kSpareSearches);
    return made;
  }();
  return *t;
}

bool place_is_root(Place& place) {
  const std::optional<Identity>& here = place_identity(place);
  return here && root_identity() && *here == *root_identity();
}

bool directory_is_root(Search& search) {
  if (!search.at_root) {
    const std::optional<Identity>& here = search_identity(search);
    search.at_root = here && root_identity() && *here == *root_identity();
  }
  return *search.at_root;
}

// A search without wildcards: the entry itself; with a final separator,
// only a directory. "." and ".." are entries of every directory but the
// root, found even where they lead to the root; the root itself is never
// found.
// Whatever turns the entry away, a refusal met on the way is the search's
// answer.
Resolved find_single(Place* place, const host::SearchPath& path, Search* search) {
  std::string_view last = path.last;
  if (host::is_dot_name(last) && place_is_root(*place)) return resolution_of(false, *place);
  SearchRecord* record = &search->candidate;
  Resolved entry = find_entry(place, last, search->wanted, &search->attribute_source, record);
  if (entry != Resolved::kFound) return entry;
  if (path.names_directory && !(record->attributes & kAttrDirectory))
    return resolution_of(false, *place);
  if (!host::admitted_by_mask(record->attributes, search->mask))
    return resolution_of(false, *place);
  // A directory that the resolution opened becomes the search's own; one
  // that it only borrowed (from an open search, a kept directory, or the
  // current directory) is known by its identity, which is all that the
  // hint rule asks of a search that yields one entry.
  if (place->owned.valid()) {
    search->directory = std::move(place->owned);
  } else {
    search->identity = place_identity(*place);
    if (!search->identity) return resolution_of(false, *place);
  }
  search->scanning = false;
  return Resolved::kFound;
}

// A scan of a large directory: once it has gone through its first batch
// of names, and more are to come, it reads the rest in batches of
// kBatchEntries matching names, each batch's records filled on this thread
// and the helpers at once, kBatchChunk at a time (record_fill.h), and
// delivered in directory order, each taken or passed over as below. Only
// where a record costs system calls, and where there are helpers.
constexpr std::size_t kBatchEntries = 4096;
constexpr std::size_t kBatchChunk = 32;

bool starts_batches(Search* search) {
  const Wanted& w = search->wanted;
  return sharing_records && search->reader.batches() == 1 && search->reader.batch_used_up() &&
         (w.metadata || w.stored_bits || w.creation || w.exact) && fill_helpers() > 0 &&
         search->reader.has_next(search->directory.get());
}

// The next record of the batch that the scan takes; false when the batch
// has none left.
bool next_from_batch(Search* search) {
  if (!search->batch) return false;
  ScanBatch& b = *search->batch;
  RecordFill& fill = b.fill;
  while (b.next < fill.size()) {
    std::size_t i = b.next++;
    if (fill.outcome(i) == Outcome::kVanished) {
      if (search->walk.role != WalkRole::kNone) walk_scan_skipped_vanished(search);
      continue;
    }
    SearchRecord& record = fill.record(i);
    if (b.host_stamps) pack_stamps(fill.stamps(i), &record);
    if (!host::admitted_by_mask(record.attributes, search->mask)) continue;
    if (search->walk.role != WalkRole::kNone && walk_passes_over(*search, record)) continue;
    swap(search->candidate, record);
    return true;
  }
  return false;
}

// Reads the next batch of matching names and fills their records; false at
// the end of the directory (or of its read).
bool read_batch(Search* search) {
  if (!search->batch) search->batch = std::make_unique<ScanBatch>();
  ScanBatch& b = *search->batch;
  int fd = search->directory.get();
  // Where the zone is not known, the stamps are packed here, as they are
  // delivered (local_time.h).
  b.host_stamps = local_zone() == nullptr;
  b.next = 0;
  b.fill.start(fd, search->attribute_source, search->wanted, b.host_stamps, kBatchChunk);
  const char* name;
  unsigned char type;
  while (b.fill.size() < kBatchEntries && search->reader.next(fd, &name, &type)) {
    if (search->indexing) add_to_index(search->index.get(), name, type);
    if (!host::search_name_matches(search->pattern, name)) continue;
    if (host::is_dot_name(name) && directory_is_root(*search)) continue;
    b.fill.add(name, type);
  }
  b.fill.close();
  if (b.fill.size() == 0) return false;
  fill_shared(&b.fill);
  ++batches_shared;
  // A helper found no descriptor for an open that this thread may make
  // room for.
  if (b.fill.ran_short()) b.fill.fill_here();
  return true;
}

bool next_match(Search* search) {
  if (search->walk.role != WalkRole::kNone) {
    if (search->walk.ended) return false;
    if (search->walk.served) {
      if (next_served(search, &search->candidate)) return true;
      walk_scan_ended(search, true);
      return false;
    }
  }
  const char* name;
  unsigned char type;
  int fd = search->directory.get();
  for (;;) {
    if (!search->batched && starts_batches(search)) search->batched = true;
    if (search->batched) {
      if (next_from_batch(search)) return true;
      if (read_batch(search)) continue;
      break;
    }
    if (!search->reader.next(fd, &name, &type)) break;
    if (search->indexing) add_to_index(search->index.get(), name, type);
    if (!host::search_name_matches(search->pattern, name)) continue;
    if (host::is_dot_name(name) && directory_is_root(*search)) continue;
    Outcome outcome =
        fill_record(&search->attribute_source, fd, name, type, search->wanted, &search->candidate);
    if (outcome == Outcome::kVanished) {
      if (search->walk.role != WalkRole::kNone) walk_scan_skipped_vanished(search);
      continue;
    }
    if (!host::admitted_by_mask(search->candidate.attributes, search->mask)) continue;
    if (search->walk.role != WalkRole::kNone && walk_passes_over(*search, search->candidate))
      continue;
    return true;
  }
  if (search->indexing) {
    search->indexing = false;
    // A read cut short would leave names out of the index.
    if (!search->reader.failed()) keep_index(search->index.get());
  }
  if (search->walk.role != WalkRole::kNone) walk_scan_ended(search, !search->reader.failed());
  return false;
}

// A scan that finds nothing at once: absent, or refused by what the
// resolution met or by its first read.
Resolved start_scan(Place* place, const host::SearchPath& path, Search* search) {
  search->directory = readable_handle(place);
  if (!search->directory.valid()) return resolution_of(false, *place);
  search->scanning = true;
  search->batched = false;
  search->pattern.assign(path.last);
  // Before a scan served from memory too: its end asks the reader whether
  // the read failed.
  search->reader.restart();
  if (search->walk.role != WalkRole::kNone && open_walk_scan(search)) {
    // Served from memory: it reads nothing, however long it stays open.
    search->reader.release();
  } else if (search->indexing) {
    if (!search->index) search->index = std::make_unique<FoldedIndex>();
    search->indexing = begin_index(search->directory.get(), search->index.get());
  }
  bool matched = next_match(search);
  if (!matched && search->reader.failed()) place->refusal.note(search->reader.error());
  return resolution_of(matched, *place);
}

// Hands the candidate to the caller; the caller's old record becomes the
// next candidate, so both keep their storage.
void deliver(Search* search, SearchRecord* record) {
  swap(*record, search->candidate);
  search->latest.assign(record->name);
  if (search->walk.role != WalkRole::kNone) walk_scan_delivered(search, *record);
}

std::unique_ptr<Search> take_search() {
  SearchTable& t = table();
  if (t.spare.empty()) return std::make_unique<Search>();
  std::unique_ptr<Search> search = std::move(t.spare.back());
  t.spare.pop_back();
  return search;
}

void give_back(std::unique_ptr<Search> search) {
  if (search->walk.role != WalkRole::kNone) close_walk_scan(search.get());
  search->parked = false;
  search->position = 0;
  search->directory.reset();
  search->latest.clear();
  search->identity.reset();
  search->at_root.reset();
  search->attribute_source = DirectorySource{};
  search->scanning = false;
  search->indexing = false;
  search->batched = false;
  if (search->batch) {
    search->batch->next = 0;
    search->batch->fill.trim();
  }
  if (search->index) search->index->first.clear();
  SearchTable& t = table();
  if (t.spare.size() < kSpareSearches) t.spare.push_back(std::move(search));
}

Search* open_search(SearchHandle handle) { return table().open.find(handle); }

}  // namespace

const std::vector<std::unique_ptr<Search>>& open_searches() { return table().open.slots(); }

bool any_search_open() { return table().open.open_count() > 0; }

Search* open_search_on(const DirectoryText& text, std::size_t components) {
  Search* best = nullptr;
  auto [from, to] = table().by_key.equal_range(text.hashes[components]);
  for (auto it = from; it != to; ++it) {
    Search* search = it->second;
    if (!search->directory.valid() || search->key.components != components) continue;
    if (best != nullptr && best->handle < search->handle) continue;
    if (text.begins_with(search->key)) best = search;
  }
  return best;
}

const std::optional<Identity>& search_identity(Search& search) {
  if (!search.identity) search.identity = identity_of(search.directory.get());
  return search.identity;
}

}  // namespace posix

using posix::Search;

namespace {

// The error behind the latest search call that answered "access denied".
int search_refusal = 0;

uint16_t refused_with(int error) {
  search_refusal = error;
  return host::kAccessDenied;
}

}  // namespace

namespace posix {
namespace {

// Takes the search out of the places that know it (the lent key, the
// index of keys) and gives it back; nothing here needs memory.
void forget_search(std::unique_ptr<Search> search) {
  SearchTable& t = table();
  t.reading.take_back(&search->key);
  auto [from, to] = t.by_key.equal_range(search->key.hash);
  for (auto it = from; it != to; ++it) {
    if (it->second != search.get()) continue;
    t.by_key.erase(it);
    break;
  }
  give_back(std::move(search));
}

uint16_t find_first(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                    SearchRecord* record, SearchFields fields) {
  SearchTable& t = table();
  t.reading.read(pattern);
  const host::SearchPath& path = t.reading.path();
  const DirectoryText& text = t.reading.text();
  if (!path.on_this_drive || path.last.empty()) return host::kNoMoreFiles;
  raise_descriptor_limit();

  SearchHandle opening = t.open.next_handle();
  if (opening == 0) return host::kTooManyOpenFiles;

  make_room();
  std::unique_ptr<Search> search = take_search();
  try {
    note_stepped(search.get());
    recall_source(text.text, &search->attribute_source);
    search->mask = mask;
    search->wanted = wanted_for(fields, mask);
    search->indexing = (fields & kSearchHintLookupsFollow) != 0;
    bool scan = path.scans();
    search->walk.role = scan ? walk_role(path.last, mask, fields) : WalkRole::kNone;
    if (search->walk.role != WalkRole::kNone) begin_walk_scan(search.get());
    Place place;
    // The subdirectory scan of the directory just listed has its handle.
    Fd listed;
    if (search->walk.role == WalkRole::kSubdirectories) listed = take_listing_handle(text.text);
    Resolved found = Resolved::kFound;
    if (listed.valid()) {
      // Read from its start, should it be read (a listing scan that read
      // for itself left it at the end).
      ::lseek(listed.get(), 0, SEEK_SET);
      place.enter(std::move(listed), true);
    } else {
      found = resolve_directories(text, path, scan, &place);
    }
    if (found == Resolved::kFound) {
      found =
          scan ? start_scan(&place, path, search.get()) : find_single(&place, path, search.get());
    }
    if (found != Resolved::kFound) {
      give_back(std::move(search));
      return found == Resolved::kRefused ? refused_with(place.refusal.error) : host::kNoMoreFiles;
    }
    t.open.reserve_next();
    t.reading.lend(path.directories.size(), &search->key);
    t.by_key.emplace(search->key.hash, search.get());
    remember_source(search->key.view(), search->attribute_source);
    deliver(search.get(), record);
  } catch (const std::bad_alloc&) {
    forget_search(std::move(search));
    throw;
  }
  search->handle = opening;
  note_holding(search.get());
  *handle = t.open.open(std::move(search));
  return host::kNoError;
}

uint16_t find_next(Search* search, SearchRecord* record) {
  note_stepped(search);
  // A scan served from memory needs no handle to go on.
  Refusal refusal;
  if (search->parked && !search->walk.served && !unpark(search, &refusal)) {
    search->scanning = false;
    return refusal.met() ? refused_with(refusal.error) : host::kNoMoreFiles;
  }
  search->stepping = true;
  bool matched;
  try {
    matched = next_match(search);
  } catch (const std::bad_alloc&) {
    search->stepping = false;
    throw;
  }
  search->stepping = false;
  // A read that stopped because the directory was removed meanwhile
  // (ENOENT) ends as a directory that is not there does, without a refusal.
  if (!matched) {
    int error = search->reader.error();
    return is_refusal(error) ? refused_with(error) : host::kNoMoreFiles;
  }
  deliver(search, record);
  return host::kNoError;
}

}  // namespace
}  // namespace posix

// Memory that runs out in a search ends that search, never the process:
// its caller is told (kErrorNotEnoughMemory) and decides.
uint16_t DosFindFirst(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                      SearchRecord* record, SearchFields fields) {
  try {
    return posix::find_first(pattern, handle, mask, record, fields);
  } catch (const std::bad_alloc&) {
    posix::table().reading.forget();
    return host::kNotEnoughMemory;
  }
}

uint16_t DosFindNext(SearchHandle handle, SearchRecord* record) {
  Search* search = posix::open_search(handle);
  if (search == nullptr) return host::kInvalidHandle;
  if (!search->scanning) return host::kNoMoreFiles;
  try {
    return posix::find_next(search, record);
  } catch (const std::bad_alloc&) {
    search->scanning = false;  // of no further use
    return host::kNotEnoughMemory;
  }
}

uint16_t DosFindClose(SearchHandle handle) {
  std::unique_ptr<Search> closed = posix::table().open.close(handle);
  if (closed == nullptr) return host::kInvalidHandle;
  posix::note_closed(closed.get());
  posix::keep_listing_handle(closed.get());
  posix::forget_search(std::move(closed));
  return host::kNoError;
}

const void* prepared_group(SearchHandle handle) {
  Search* search = posix::open_search(handle);
  return search == nullptr ? nullptr : posix::take_prepared_group(search);
}

std::string_view search_failure_reason() {
  return search_refusal != 0 ? std::string_view(std::strerror(search_refusal)) : std::string_view();
}

}  // namespace vek
