// The -R walk as the Linux platform sees it (walk_begins in platform.h):
// which scans are the walk's, where in the walk the listing stands, and
// which listing a scan of the walk is served from.
//
// - Read once: when the listing scan of a directory has read it to the end,
//   what it delivered is kept (listing.h); the subdirectory scan of the same
//   directory that follows is served from it while the directory is still
//   the one that was read (by listing.h's rules: on a network file system,
//   while it is the same directory). Otherwise it reads the directory
//   again. A served
//   scan keeps the handle that its path resolved to, as any scan does, so
//   that the paths of the walk below it start from there (resolution.h);
//   but it needs no read position, and once parked it goes on without
//   opening its directory again (parking.h). The subdirectory scan opens
//   nothing: the handle of the listing scan of the same path, closed just
//   before it, is handed on to it, so that both scans are of one directory.
// - Read ahead: the listing scan of each directory after the top is served
//   from the listing that a worker prepared (read_ahead.h) under the same
//   condition; one that reads for itself hands the subdirectories that it
//   found on to the workers. The read ahead starts when the top's listing
//   scan opens, by the top's file system: local ones, network ones (whose
//   workers are many more than the CPUs), or none where nothing read ahead
//   could be served.
//
// The listing's place in the walk follows from the walk's own scans: the
// top's listing comes first; every later listing is of the subdirectory
// that the innermost open subdirectory scan delivered last, and it is the
// n-th of that scan's results that the walk goes into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/listing.h"
#include "platform/posix/read_ahead.h"

namespace vek::posix {

struct Search;

enum class WalkRole : uint8_t {
  kNone,
  kListing,         // the listing scan of a directory of the walk
  kSubdirectories,  // its subdirectory scan
};

// What a scan of the walk carries.
struct WalkScan {
  WalkRole role = WalkRole::kNone;
  std::optional<WalkKey> key;  // the directory's place, when known
  bool ended = false;          // it has delivered its last record
  // Served from a listing in memory: the next record to deliver.
  std::unique_ptr<Listing> served;
  std::size_t next = 0;
  bool names_only = false;
  // A listing scan that reads for itself keeps what it delivers, and the
  // subdirectories that the walk will go into.
  std::unique_ptr<Listing> keeping;
  bool skipped_vanished = false;
  std::vector<std::string> children;
  // How far the directory's times tell of its changes (listing.h).
  DirectoryTimes times = DirectoryTimes::kUntold;
};

// The role of a scan with this pattern (last component), mask and fields.
WalkRole walk_role(std::string_view last, uint16_t mask, SearchFields fields);

// A scan of the walk begins (search->walk.role is set), before its path is
// resolved.
void begin_walk_scan(Search* search);

// The scan has opened its directory (search->directory, open for
// reading): true when it is served from a listing in memory
// (search->walk.served), false when it reads the directory.
bool open_walk_scan(Search* search);

// The next record of a served scan into *record; false at the end.
bool next_served(Search* search, SearchRecord* record);

// Whether a subdirectory scan of the walk leaves the record out: it
// delivers only what the walk goes into.
bool walk_passes_over(const Search& search, const SearchRecord& record);

// The scan of the walk delivered `record`, skipped an entry that vanished
// between the directory read and its status, or reached its end (after
// which it delivers nothing more).
void walk_scan_delivered(Search* search, const SearchRecord& record);
void walk_scan_skipped_vanished(Search* search);
void walk_scan_ended(Search* search, bool read_without_error);

// The scan is closed (or failed to open).
void close_walk_scan(Search* search);

// The handle of a listing scan of the walk that is being closed, handed on
// to the subdirectory scan of the same directory, which the walk opens
// next: it then opens nothing (take_listing_handle). Kept until that scan
// takes it, the next listing scan closes, the walk ends, or an open runs
// short of descriptors (give_up_listing_handle).
void keep_listing_handle(Search* closed);
// The handle kept for the directory that `text` writes, or an invalid one.
Fd take_listing_handle(std::string_view text);
bool give_up_listing_handle();

// The group prepared for a listing scan served from a worker's listing
// that has delivered only its first record (prepared_group in platform.h),
// or nullptr; with one, the scan is at its end.
const void* take_prepared_group(Search* search);

// How the walk's scans were served, counted from the start of the process.
struct WalkCounts {
  std::size_t listings_prepared = 0;        // listing scans served from a worker's listing
  std::size_t listings_read = 0;            // listing scans that read their directory
  std::size_t subdirectory_scans_kept = 0;  // served from their listing scan's listing
  std::size_t subdirectory_scans_read = 0;  // that read their directory again
  std::size_t handles_handed_on = 0;        // subdirectory scans on their listing scan's handle
};
WalkCounts walk_counts();

}  // namespace vek::posix
