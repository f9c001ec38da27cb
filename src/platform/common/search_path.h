// How a search path is read: an optional drive designator, then components
// separated by "\" or "/", the last of which is what the search looks for.
// The names of a found path (base/text.h) stand between NUL bytes: there
// only "/" separates, and the bytes of a name are all its own.
#pragma once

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

}  // namespace vek::host
