// The in-memory file system behind the platform header, for tests. It is
// loaded from a fixture: that of the golden case named by the environment
// variable VEK_FIXTURE, for its run named by VEK_FIXTURE_RUN (none: the one
// run of a case that has no run headers), read once, on first use; or a
// text that a unit test hands to load_fixture. The fixture format is
// described in tests/README.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vek::memfs {

// Replaces the whole state (tree, current directory, environment, open
// searches, heap counter) with the fixture's. Returns false and sets *error
// on a line it cannot read.
bool load_fixture(const std::vector<std::string>& lines, std::string* error);
bool load_fixture(std::string_view text, std::string* error);

// How many searches are open now (every DosFindFirst that succeeded and was
// not closed).
int open_search_count();

// Changes to the tree as it stands, for the tests that make their trees as
// they go (the contract suite, tests/contract/), open searches and all:
// - Applies one fixture line (a new entry, the current directory, an
//   environment entry); false with *error set when it cannot be read.
bool apply_fixture_line(std::string_view line, std::string* error);
// - The record that a search returns for the entry at the absolute path
//   (exact names, "/" between them), to read or change: attributes, size,
//   stamps; nullptr when there is none.
SearchRecord* entry_record(std::string_view path);
// - Makes the directory at the path one that cannot be read (the fixture's
//   "unreadable"); false when there is none.
bool make_unreadable(std::string_view path);
// - Takes the entry at the path out of its directory, as if removed;
//   false when there is none.
bool remove_entry(std::string_view path);
// - The names of the directory at the path as a scan of it reads them:
//   "." and ".." first (but at the root), then its entries in order.
std::vector<std::string> read_order(std::string_view path);

// The -R walks that the listing announced since the fixture was loaded
// (walk_begins, walk_ends), which read nothing ahead here: how many began
// and ended, the fields and rule of the latest, and the searches that were
// open when one began or ended (the walk's own are closed at its end).
struct WalksSeen {
  int begun = 0;
  int ended = 0;
  SearchFields fields = kSearchFieldsAll;
  WalkRule walked_into = nullptr;
  int searches_open_at_begin_or_end = 0;
  // The groups made by the walk's preparation (prepared_group): every
  // listing scan of a walk but its top's has one made as it opens, so the
  // golden cases of -R print both ways.
  const GroupPreparation* preparation = nullptr;
  int listing_scans = 0;  // of the latest walk
  int groups_prepared = 0;
};
const WalksSeen& walks_seen();

}  // namespace vek::memfs
