// The reading of a search path (search_path.h).
#include "platform/common/search_path.h"

namespace vek::host {

ReadPoint first_component(std::string_view path) {
  return ReadPoint{begins_with_drive(path) ? std::size_t{2} : std::size_t{0}, false};
}

void read_components(std::string_view text, ReadPoint point, SearchPath* path,
                     std::vector<ReadPoint>* ends) {
  std::size_t i = point.at;
  bool found = point.in_found;  // between the marks of a found name
  bool last_found = false;
  auto separates = [&found](char c) { return c == '/' || (c == '\\' && !found); };
  while (i < text.size()) {
    // Separators, and the marks, which begin or end a found name.
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c == kFoundNameMark) found = !found;
      else if (!separates(c)) break;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] != kFoundNameMark && !separates(text[i])) ++i;
    if (i == start) break;
    path->directories.push_back(text.substr(start, i - start));
    last_found = found;
    if (ends == nullptr) continue;
    // Past the byte that ended it, which is part of what makes it this
    // component; one that the end of the text ended is never a directory.
    if (i < text.size()) {
      bool after = text[i] == kFoundNameMark ? !found : found;
      ends->push_back(ReadPoint{i + 1, after, found});
    } else {
      ends->push_back(ReadPoint{i, found, found});
    }
  }
  // A final "\" of a found name is a byte of it.
  std::size_t from = first_component(text).at;
  path->names_directory =
      text.size() > from && (text.back() == '/' || (text.back() == '\\' && !found));
  path->last = {};
  path->last_found = false;
  if (!path->directories.empty()) {
    path->last = path->directories.back();
    path->directories.pop_back();
    // The last may be one read before, when nothing follows it.
    path->last_found = ends != nullptr ? ends->back().name_found : last_found;
    if (ends != nullptr) ends->pop_back();
  }
}

SearchPath parse_search_path(std::string_view path) {
  SearchPath result;
  ReadPoint start = first_component(path);
  if (start.at == 2) result.on_this_drive = lower(path[0]) == 'c';
  result.absolute = path.size() > start.at && is_path_separator(path[start.at]);
  read_components(path, start, &result);
  return result;
}

}  // namespace vek::host
