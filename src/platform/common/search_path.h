// How a search path is read: an optional drive designator, then components
// separated by "\" or "/", the last of which is what the search looks for.
#pragma once

#include <string_view>
#include <vector>

namespace vek::host {

// A search path taken apart; the views point into the path.
struct SearchPath {
  bool on_this_drive = true;                  // false: a drive letter other than C
  bool absolute = false;                      // starts at the root
  std::vector<std::string_view> directories;  // the components before the last
  std::string_view last;                      // the last component; empty for a bare root
  bool names_directory = false;               // the path ended in a separator
};

// A colon is a drive designator's only as the second byte after a letter;
// anywhere else it is a byte of a name.
SearchPath parse_search_path(std::string_view path);

}  // namespace vek::host
