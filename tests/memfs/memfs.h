// The in-memory file system behind the platform header, for tests. It is
// loaded from a fixture: the "== fixture" section of the file named by the
// environment variable VEK_FIXTURE (read once, on first use), or a text that
// a unit test hands to load_fixture. The fixture format is described in
// tests/README.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek::memfs {

// Replaces the whole state (tree, current directory, environment, open
// searches, heap counter) with the fixture's. Returns false and sets *error
// on a line it cannot read.
bool load_fixture(const std::vector<std::string>& lines, std::string* error);
bool load_fixture(std::string_view text, std::string* error);

// How many searches are open now (every DosFindFirst that succeeded and was
// not closed).
int open_search_count();

}  // namespace vek::memfs
