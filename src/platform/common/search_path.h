// How a search path is read: an optional drive designator, then components
// separated by "\" or "/", the last of which is what the search looks for.
// The names of a found path (base/text.h) stand between NUL bytes: there
// only "/" separates, and the bytes of a name are all its own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vek::host {

// A search path taken apart; the views point into the path.
struct SearchPath {
  bool on_this_drive = true;                  // false: a drive letter other than C
  bool absolute = false;                      // starts at the root
  std::vector<std::string_view> directories;  // the components before the last
  std::string_view last;                      // the last component; empty for a bare root
  bool names_directory = false;               // the path ended in a separator
  bool last_found = false;                    // the last component is a found name

  // Whether the search scans its directory for the last component as a
  // pattern; otherwise it finds the entry of that name.
  bool scans() const { return !last_found && !names_directory && has_search_wildcard(last); }
};

// A colon is a drive designator's only as the second byte after a letter;
// anywhere else it is a byte of a name.
SearchPath parse_search_path(std::string_view path);

// Where a reading of a path's components stands: a position in the path,
// just past the byte that ended a component, and whether a found name is
// open there. A path whose bytes up to `at` are those of the path read so
// far reads on from there as it would from its start.
struct ReadPoint {
  std::size_t at = 0;
  bool in_found = false;
  bool name_found = false;  // the component that ends here is a found name
};

// The start of a path's components, after its drive designator.
ReadPoint first_component(std::string_view path);

// Reads the components from `point` to the end of the text, appending
// them to `path->directories`; then takes the last of them out as
// `path->last`, and sets `last_found` and `names_directory`. `ends`, when
// given, receives for each component appended the point just past it.
// The drive and `absolute` are left as they are.
void read_components(std::string_view text, ReadPoint point, SearchPath* path,
                     std::vector<ReadPoint>* ends = nullptr);

}  // namespace vek::host
