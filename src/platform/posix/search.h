// An open search of the Linux platform, and the table of open searches that
// the resolution (hints, pinning: resolution.h) and the parking of handles
// (parking.h) look through. The searches themselves, DosFindFirst,
// DosFindNext and DosFindClose, are in searches.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/folded_index.h"
#include "platform/posix/path_reading.h"
#include "platform/posix/record.h"
#include "platform/posix/record_fill.h"
#include "platform/posix/walk.h"

namespace vek::posix {

// A scan of a large directory reads its names in batches, and each batch's
// records are filled on the scan's thread and its helpers at once
// (record_fill.h), then delivered in directory order.
struct ScanBatch {
  RecordFill fill;
  std::size_t next = 0;      // the next record to deliver
  bool host_stamps = false;  // the stamps are packed as they are delivered
};

struct Search {
  Fd directory;
  DirectoryName key;      // the directory as the pattern wrote it
  bool scanning = false;  // false: one entry, already returned
  std::string pattern;
  uint16_t mask = 0;
  Wanted wanted;
  DirectorySource attribute_source;  // chosen at the first entry that needs it
  std::optional<bool> at_root;       // whether the directory is the root, once known
  DirectoryReader reader;
  std::string latest;  // the name of the latest result, for the hint
  std::optional<Identity> identity;
  SearchRecord candidate;  // filled here, swapped into the caller's record
  // A suspended search may give up its directory handle (it is parked):
  // its read position and the directory's identity are kept, and the
  // handle is opened again when the search goes on (parking.h).
  bool parked = false;
  off_t position = 0;
  uint64_t used = 0;  // when it was last stepped
  // Being stepped now: its handle is not given up under the read, even
  // when an open on the way runs out of descriptors (descriptors.h).
  bool stepping = false;
  // A scan asked to index its directory's folded names builds the index as
  // it reads; it is kept when the whole directory has been read.
  bool indexing = false;
  std::unique_ptr<FoldedIndex> index;
  // A scan of the -R walk, perhaps served from a listing in memory
  // (walk.h).
  WalkScan walk;
  // Set once the scan reads in batches; the batch, kept with its storage.
  bool batched = false;
  std::unique_ptr<ScanBatch> batch;
  // While it is open: its handle; and, while it holds its directory's
  // handle, its place among the searches that hold one, from the one
  // stepped least recently on (parking.h).
  SearchHandle handle = 0;
  bool holding = false;
  Search* stepped_before = nullptr;
  Search* stepped_after = nullptr;
};

// Whether scans of large directories read in batches (tests turn it off),
// and how many batches they have read so far.
inline bool sharing_records = true;
inline std::size_t batches_shared = 0;

// The open searches by handle - 1; the slot of a closed one is empty.
const std::vector<std::unique_ptr<Search>>& open_searches();
bool any_search_open();

// The open search, holding its directory's handle, whose directory text is
// the first `components` components of `text` (the one with the lowest
// handle where there are several), or nullptr. It costs a lookup, not a
// look at every open search.
Search* open_search_on(const DirectoryText& text, std::size_t components);

// The identity of the search's directory, found once.
const std::optional<Identity>& search_identity(Search& search);

}  // namespace vek::posix
