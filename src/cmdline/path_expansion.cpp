// Path expansion: a pattern token becomes the sorted list of existing paths
// that match it, with wildcards in directory components as well as in the
// last one, through the platform's file search.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cmdline/expansion.h"

namespace vek {
namespace {

// Path lists grow by this many slots at a time, without a bound.
constexpr std::size_t kListGrowth = 128;

PathList empty_path_list() {
  auto list = static_cast<PathList>(xmalloc(sizeof(FoundPath)));
  list[0] = FoundPath{nullptr, nullptr, 0};
  return list;
}

std::size_t path_count(PathList list) {
  std::size_t n = 0;
  while (list[n].shown != nullptr) ++n;
  return n;
}

// The bytes of a found path, which may hold NULs, in a heap block of their
// own.
char* copy_found(std::string_view found) {
  auto* copy = static_cast<char*>(xmalloc(found.size() + 1));
  std::memcpy(copy, found.data(), found.size());
  copy[found.size()] = '\0';
  return copy;
}

// For every path of the list that is a directory, the entries in it that
// match the name part, joined by `path_separator`; the list is released.
PathList match_in_each_directory(PathList directories, std::string_view name, char path_separator) {
  PathList result = empty_path_list();
  std::size_t count = 0;
  for (PathList d = directories; d->shown != nullptr; ++d) {
    // Files among the matches are passed over.
    if (!is_directory_path(d->found_path())) continue;
    PathList found = match_in_directory(name, d->shown, path_separator, d->found_path());
    std::size_t n = path_count(found);
    if (n > 0) {
      result = static_cast<PathList>(xrealloc(result, (count + n + 1) * sizeof(FoundPath)));
      std::memcpy(result + count, found, n * sizeof(FoundPath));
      count += n;
      result[count] = FoundPath{nullptr, nullptr, 0};
    }
    heap_release(found);
  }
  release_path_list(directories);
  return result;
}

}  // namespace

void release_path_list(PathList list) {
  for (PathList p = list; p->shown != nullptr; ++p) {
    heap_release(p->shown);
    heap_release(p->found);
  }
  heap_release(list);
}

int compare_names(const char* a, const char* b) { return std::strcmp(a, b); }

void take_pattern_token(ArgumentScan* scan) {
  std::string_view text = scan->scan_text;
  std::size_t end = scan->scan_cursor;
  // Raw up to the first whitespace: quotes stay in and protect nothing.
  while (end < text.size() && !is_token_blank(text[end])) ++end;
  std::string token(text.substr(scan->scan_cursor, end - scan->scan_cursor));
  scan->scan_cursor = end;

  PathList found = expand_path(token, &scan->path_separator);
  std::size_t n = path_count(found);
  // Each token's results form one sorted run in the token's place.
  std::stable_sort(found, found + n, [](const FoundPath& a, const FoundPath& b) {
    return compare_names(a.shown, b.shown) < 0;
  });
  for (PathList p = found; p->shown != nullptr; ++p)
    append_found_argument(p->shown, p->found_path());
  heap_release(found);
  if (n == 0) append_argument(xstrdup(token));
}

// Each level splits its path after the last "/" or "\" (else after a
// leading drive designator) into a directory part and a name part; a
// directory part that holds a wildcard is itself expanded (without its final
// "/" or "\"), and the name part is then matched in every directory that it
// yields. Every level is scanned before any join is made, so all joins of
// one token use the separator that the innermost scan found. The levels are
// kept in a list rather than on the call stack, so a token of any depth
// costs no stack.
PathList expand_path(std::string_view path, char* path_separator) {
  std::vector<std::string_view> name_parts;  // of the wildcard levels, outermost first
  PathList innermost = nullptr;
  for (std::string_view rest = path; innermost == nullptr;) {
    std::size_t split = directory_part_length(rest);
    if (split > 0 && is_path_separator(rest[split - 1])) *path_separator = rest[split - 1];
    std::string_view directory = rest.substr(0, split);
    std::string_view name = rest.substr(split);
    // A directory part with a wildcard ends in a separator: a drive
    // designator is a letter and a colon, and holds none.
    if (!has_pattern(directory)) {
      if (!name.empty()) {
        innermost = match_in_directory(name, directory, *path_separator);
      } else {
        innermost = static_cast<PathList>(xmalloc(2 * sizeof(FoundPath)));
        innermost[0] = FoundPath{xstrdup(directory), copy_found(directory), directory.size()};
        innermost[1] = FoundPath{nullptr, nullptr, 0};
      }
    } else {
      name_parts.push_back(name);
      rest = directory.substr(0, directory.size() - 1);
    }
  }
  PathList result = innermost;
  for (std::size_t level = name_parts.size(); level-- > 0;)
    result = match_in_each_directory(result, name_parts[level], *path_separator);
  return result;
}

namespace {

// A match as a path: the prefix, then the name, below "." where a name in
// the current directory would read back as a drive designator ("x:notes"),
// so that the next search finds the same entry.
void join_match(std::string* joined, const std::string& prefix, std::string_view name) {
  joined->assign(prefix);
  if (prefix.empty() && begins_with_drive(name)) joined->append("./");
  joined->append(name);
}

bool has_capitals(std::string_view name) {
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// A match whose name folds to the same name as another's (a case twin:
// they differ only in A-Z against a-z) is written with its own bytes, so
// that the search's exact-name rule leads to that very entry; the
// lower-cased name would lead to one of them only. Matching ignores case,
// so every twin of a match is itself a match: only the matches are looked
// at, and of them only those with capitals (`capitals`: place in the list
// and own name) are written anew.
// Whether two of the lowered paths may be equal: a sort of the hashes of
// what follows their common prefix tells cheaply that none are, which is
// nearly always so.
bool may_have_twins(PathList list, std::size_t count, std::size_t prefix_length) {
  std::vector<uint64_t> hashes(count);
  for (std::size_t i = 0; i < count; ++i) {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char* c = list[i].shown + prefix_length; *c != '\0'; ++c)
      hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
    hashes[i] = hash;
  }
  std::sort(hashes.begin(), hashes.end());
  return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

void write_case_twins(PathList list, std::size_t count,
                      const std::vector<std::pair<std::size_t, std::string>>& capitals,
                      const std::string& prefix) {
  if (!may_have_twins(list, count, prefix.size())) return;
  std::unordered_map<std::string_view, int> written;  // each lowered path, how often
  for (std::size_t i = 0; i < count; ++i) ++written[list[i].shown];
  std::vector<bool> twin(capitals.size());
  for (std::size_t k = 0; k < capitals.size(); ++k)
    twin[k] = written[list[capitals[k].first].shown] > 1;
  written.clear();  // its keys point into the paths replaced below
  std::string joined;
  for (std::size_t k = 0; k < capitals.size(); ++k) {
    if (!twin[k]) continue;
    join_match(&joined, prefix, capitals[k].second);
    heap_release(list[capitals[k].first].shown);
    list[capitals[k].first].shown = xstrdup(joined);
  }
}

}  // namespace

PathList match_in_directory(std::string_view pattern, std::string_view dir, char path_separator,
                            std::string_view dir_found) {
  std::size_t slots = kListGrowth;
  auto list = static_cast<PathList>(xmalloc(slots * sizeof(FoundPath)));
  std::size_t count = 0;

  // No separator goes after a drive designator or after a separator typed
  // in the token.
  std::string prefix(dir);
  if (!prefix.empty() && directory_part_length(prefix) != prefix.size())
    prefix.push_back(path_separator);
  // The same for the found path, after a found name too.
  std::string found_prefix(dir_found.empty() ? dir : dir_found);
  if (!found_prefix.empty() && (found_prefix.back() == kFoundNameMark ||
                                directory_part_length(found_prefix) != found_prefix.size()))
    found_prefix.push_back('/');
  std::string search = found_prefix + "*.*";

  std::vector<std::pair<std::size_t, std::string>> capitals;
  SearchHandle handle = kNewSearchHandle;
  SearchRecord found;
  // Each match is looked up again, by its found path.
  uint16_t result =
      DosFindFirst(search, &handle, kSearchAll, &found,
                   static_cast<SearchFields>(kSearchFieldsNames | kSearchHintLookupsFollow));
  if (result == 0) {
    std::string joined;
    std::string found_path;
    do {
      // "." and "..", and every other name that begins with a dot, never
      // match. Hidden and system entries match like any other. Matching
      // ignores case, so the name is lowered only once it matches.
      if (found.name.empty() || found.name[0] == '.') continue;
      if (match_pattern(pattern, found.name) != 1) continue;
      found_path.assign(found_prefix);
      append_found_name(&found_path, found.name);
      if (has_capitals(found.name)) capitals.emplace_back(count, found.name);
      lower_case(&found.name);
      join_match(&joined, prefix, found.name);
      list[count++] = FoundPath{xstrdup(joined), copy_found(found_path), found_path.size()};
      if (count == slots) {
        slots += kListGrowth;
        list = static_cast<PathList>(xrealloc(list, slots * sizeof(FoundPath)));
      }
    } while ((result = DosFindNext(handle, &found)) == 0);
    DosFindClose(handle);
  }
  if (result == kErrorNotEnoughMemory) memory_shortage();
  if (!capitals.empty()) write_case_twins(list, count, capitals, prefix);
  list[count] = FoundPath{nullptr, nullptr, 0};
  return static_cast<PathList>(xrealloc(list, (count + 1) * sizeof(FoundPath)));
}

bool is_directory_path(std::string_view path) {
  SearchHandle handle = kNewSearchHandle;
  SearchRecord found;
  uint16_t result = DosFindFirst(path, &handle, kSearchAll, &found, kSearchFieldsNames);
  if (result == kErrorNotEnoughMemory) memory_shortage();
  if (result != 0) return false;
  DosFindClose(handle);
  return (found.attributes & kAttrDirectory) != 0;
}

}  // namespace vek
