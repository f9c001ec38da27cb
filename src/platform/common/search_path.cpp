// The reading of a search path (search_path.h).
#include "platform/common/search_path.h"

#include <utility>

namespace vek::host {

SearchPath parse_search_path(std::string_view path) {
  SearchPath result;
  if (begins_with_drive(path)) {
    result.on_this_drive = lower(path[0]) == 'c';
    path.remove_prefix(2);
  }
  if (!path.empty() && is_path_separator(path.front())) result.absolute = true;
  std::vector<std::string_view> components;
  bool found = false;  // between the marks of a found name
  bool last_found = false;
  std::size_t i = 0;
  while (i < path.size()) {
    // Separators, and the marks, which begin or end a found name.
    for (; i < path.size(); ++i) {
      char c = path[i];
      if (c == kFoundNameMark) found = !found;
      else if (!(c == '/' || (c == '\\' && !found))) break;
    }
    std::size_t start = i;
    for (; i < path.size(); ++i) {
      char c = path[i];
      if (c == kFoundNameMark || c == '/' || (c == '\\' && !found)) break;
    }
    if (i > start) {
      components.push_back(path.substr(start, i - start));
      last_found = found;
    }
  }
  // A final "\" of a found name is a byte of it.
  if (!path.empty() && (path.back() == '/' || (path.back() == '\\' && !found)))
    result.names_directory = true;
  if (!components.empty()) {
    result.last = components.back();
    result.last_found = last_found;
    components.pop_back();
  }
  result.directories = std::move(components);
  return result;
}

}  // namespace vek::host
