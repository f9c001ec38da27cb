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
};
const WalksSeen& walks_seen();

}  // namespace vek::memfs
