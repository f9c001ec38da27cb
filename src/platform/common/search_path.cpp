// The reading of a search path (search_path.h).
#include "platform/common/search_path.h"

#include <utility>

#include "base/text.h"

namespace vek::host {

SearchPath parse_search_path(std::string_view path) {
  SearchPath result;
  if (begins_with_drive(path)) {
    result.on_this_drive = lower(path[0]) == 'c';
    path.remove_prefix(2);
  }
  if (!path.empty() && is_path_separator(path.front())) result.absolute = true;
  if (!path.empty() && is_path_separator(path.back())) result.names_directory = true;
  std::size_t i = 0;
  std::vector<std::string_view> components;
  while (i < path.size()) {
    while (i < path.size() && is_path_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_path_separator(path[i])) ++i;
    if (i > start) components.push_back(path.substr(start, i - start));
  }
  if (!components.empty()) {
    result.last = components.back();
    components.pop_back();
  }
  result.directories = std::move(components);
  return result;
}

}  // namespace vek::host
