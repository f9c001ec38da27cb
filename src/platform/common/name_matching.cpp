// Folded comparison and the search pattern's matcher (name_matching.h).
#include "platform/common/name_matching.h"

#include "base/text.h"

namespace vek::host {
namespace {

// Iterative matching with one pending star: linear in practice, never
// exponential.
bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool search_name_matches(std::string_view pattern, std::string_view name) {
  // What every listing asks for: a name with a dot matches "*.*", and one
  // without matches it by the ".*" rule.
  if (pattern == "*" || pattern == "*.*") return true;
  if (glob_matches(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob_matches(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace vek::host
