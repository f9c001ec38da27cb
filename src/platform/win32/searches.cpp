// File search on Windows (DosFindFirst, DosFindNext, DosFindClose): a path
// resolved to a location (resolution.h), then one directory search of the
// system (FindFirstFileExW on DIR\*, large fetches, no short names) whose
// names are matched by vek's own pattern rule, or the lookup of one name.
// - Without wildcards, the entry of that name itself is found, never a
//   root: "." and ".." are entries of every directory but a root and find
//   the directory they lead to, under that name, a root included ("C:\dir\.."
//   finds C:\'s data under the name ".."); a root's own "." and ".." are not
//   found.
// - A directory that is there but cannot be read answers
//   kErrorAccessDenied, at the start of its scan or where the scan stops
//   early; one that is not there, "no more files".
#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "base/text.h"
#include "platform/common/name_matching.h"
#include "platform/common/result_codes.h"
#include "platform/common/search_handles.h"
#include "platform/common/search_mask.h"
#include "platform/common/search_path.h"
#include "platform/platform.h"
#include "platform/win32/location.h"
#include "platform/win32/record.h"
#include "platform/win32/resolution.h"
#include "platform/win32/search.h"
#include "platform/win32/text.h"

namespace vek {

namespace win32 {

host::SearchHandles<Search>& open_searches() {
  static auto* searches =
      new host::SearchHandles<Search>;  // never destroyed: outlives every caller
  return *searches;
}

}  // namespace win32

namespace {

using host::is_dot_name;
using host::kAccessDenied;
using host::kInvalidHandle;
using host::kNoMoreFiles;
using host::kTooManyOpenFiles;
using win32::is_directory;
using win32::Location;
using win32::Search;

// The error behind the latest search call that answered "access denied".
DWORD search_refusal = 0;

uint16_t refused_with(DWORD error) {
  search_refusal = error;
  return kAccessDenied;
}

void prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // A drive without a medium answers "not ready" instead of asking the
  // user to insert one.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// Whether a failed directory search means that the directory is not there:
// no such file or path, no directory, a name or path that cannot name one,
// no such drive or share, a drive without a medium. Any other failure
// (access denied, an I/O error, a share whose server has gone away) stops
// a directory that is there.
bool means_not_there(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME: return true;
    default: return false;
  }
}

// The find data of one entry, looked up by the system; of a root, which no
// directory lists, its attribute data.
bool look_up(const Location& entry, WIN32_FIND_DATAW* data) {
  if (entry.at_root()) {
    WIN32_FILE_ATTRIBUTE_DATA root;
    if (!GetFileAttributesExW(entry.system_path().c_str(), GetFileExInfoStandard, &root))
      return false;
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = root.dwFileAttributes;
    data->ftCreationTime = root.ftCreationTime;
    data->ftLastAccessTime = root.ftLastAccessTime;
    data->ftLastWriteTime = root.ftLastWriteTime;
    return true;
  }
  HANDLE find = FindFirstFileExW(entry.system_path().c_str(), FindExInfoBasic, data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// The system reads "*", "?", "<", ">" and '"' in a name that it looks up as
// wildcards; no name on a Windows volume holds them, but a Linux one under
// Wine, or a path that ends in a separator ("a*\"), may: such a component is
// matched here, as a plain name by the folding rule, against the
// directory's names.
bool look_up_by_scan(const Location& directory, std::string_view component,
                     WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAW candidate;
  HANDLE find = FindFirstFileExW(directory.system_path("*").c_str(), FindExInfoBasic, &candidate,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  std::string name;
  do {
    name.clear();
    win32::append_utf8(candidate.cFileName, &name);
    if (is_dot_name(name) || !host::equal_folded(name, component)) continue;
    if (!found || name == component) {
      *data = candidate;
      found = true;
    }
    if (name == component) break;
  } while (FindNextFileW(find, &candidate));
  FindClose(find);
  return found;
}

// A link's target is one read of its reparse data, made only when asked.
bool wants_link_target(const Search& search, const SearchRecord& record) {
  return (search.fields & kSearchFieldsLinkTarget) && (record.attributes & kAttrLink);
}

// A search without wildcards: the entry itself, never a root; with a final
// separator, only a directory. "." and ".." are entries of every directory
// but a root, found even where they lead to one.
bool find_single(const Location& directory, const host::SearchPath& path, Search* search,
                 SearchRecord* record) {
  std::string_view last = path.last;
  if (is_dot_name(last)) {
    if (directory.at_root()) return false;
    Location target = directory;
    if (last == "..") {
      if (!is_directory(directory)) return false;
      target.pop();
    }
    if (!look_up(target, &search->data)) return false;
    if (!(search->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    record->name.assign(last);
    win32::fill_all_but_name(search->data, search->fields, record);
    search->directory = directory;
  } else {
    Location entry = directory;
    win32::step_to_entry(last, &entry);
    if (last.find_first_of("*?<>\"") != std::string_view::npos) {
      Location holder = entry;
      holder.pop();
      if (!look_up_by_scan(holder, last, &search->data)) return false;
    } else if (!look_up(entry, &search->data)) {
      return false;
    }
    win32::fill_record(search->data, search->fields, record);
    if (wants_link_target(*search, *record))
      win32::read_link_target(entry.system_path(), &record->link_target);
    entry.pop();
    search->directory = std::move(entry);
  }
  if (path.names_directory && !(record->attributes & kAttrDirectory)) return false;
  return host::admitted_by_mask(record->attributes, search->mask);
}

// The next entry of a scan that the pattern and the mask admit, from the
// find data at hand (the first, or the one after the latest); 0, else
// kNoMoreFiles at the end of the directory, kAccessDenied where its read
// failed before the end.
uint16_t next_match(Search* search, SearchRecord* record, bool have_data) {
  for (;;) {
    if (!have_data && !FindNextFileW(search->find, &search->data)) {
      DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? kNoMoreFiles : refused_with(error);
    }
    have_data = false;
    record->name.clear();
    win32::append_utf8(search->data.cFileName, &record->name);
    if (is_dot_name(record->name) && search->directory.at_root()) continue;
    if (!host::search_name_matches(search->pattern, record->name)) continue;
    win32::fill_all_but_name(search->data, search->fields, record);
    if (!host::admitted_by_mask(record->attributes, search->mask)) continue;
    if (wants_link_target(*search, *record))
      win32::read_link_target(search->directory.system_path(record->name), &record->link_target);
    return 0;
  }
}

uint16_t start_scan(const Location& directory, const host::SearchPath& path, Search* search,
                    SearchRecord* record) {
  search->directory = directory;
  search->pattern.assign(path.last);
  search->find =
      FindFirstFileExW(directory.system_path("*").c_str(), FindExInfoBasic, &search->data,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search->find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return means_not_there(error) ? kNoMoreFiles : refused_with(error);
  }
  return next_match(search, record, true);
}

}  // namespace

namespace {

uint16_t find_first(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                    SearchRecord* record, SearchFields fields) {
  host::SearchHandles<Search>& searches = win32::open_searches();
  host::SearchPath path = host::parse_search_path(pattern);
  if (path.last.empty()) return kNoMoreFiles;
  prepare();

  if (searches.next_handle() == 0) return kTooManyOpenFiles;

  auto search = std::make_unique<Search>();
  search->mask = mask;
  search->fields = fields;
  Location directory;
  if (!win32::resolve_directories(pattern, path, &directory)) return kNoMoreFiles;
  if (path.scans()) {
    if (uint16_t result = start_scan(directory, path, search.get(), record); result != 0)
      return result;
  } else if (!find_single(directory, path, search.get(), record)) {
    return kNoMoreFiles;
  }
  search->latest.assign(record->name);
  searches.reserve_next();
  *handle = searches.open(std::move(search));
  return 0;
}

uint16_t find_next(SearchHandle handle, SearchRecord* record) {
  Search* search = win32::open_searches().find(handle);
  if (search == nullptr) return kInvalidHandle;
  if (search->find == INVALID_HANDLE_VALUE) return kNoMoreFiles;
  if (uint16_t result = next_match(search, record, false); result != 0) {
    FindClose(search->find);  // exhausted, or cut short: nothing more to read
    search->find = INVALID_HANDLE_VALUE;
    return result;
  }
  search->latest.assign(record->name);
  return 0;
}

}  // namespace

// Memory that runs out in a search ends that search, never the process:
// its caller is told (kErrorNotEnoughMemory) and decides.
uint16_t DosFindFirst(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                      SearchRecord* record, SearchFields fields) {
  try {
    return find_first(pattern, handle, mask, record, fields);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
}

uint16_t DosFindNext(SearchHandle handle, SearchRecord* record) {
  try {
    return find_next(handle, record);
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
}

uint16_t DosFindClose(SearchHandle handle) {
  return win32::open_searches().close(handle) != nullptr ? 0 : kInvalidHandle;
}

// The system's message for the error, without its final period and line
// end ("Access is denied").
std::string_view search_failure_reason() {
  static std::string reason;
  reason.clear();
  if (search_refusal == 0) return reason;
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, search_refusal, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length != 0 && text != nullptr) win32::append_utf8(std::wstring_view(text, length), &reason);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return reason;
}

// Nothing is read ahead here: each search of a walk reads its directory.
void walk_begins(SearchFields, WalkRule, const GroupPreparation*) {}
void walk_ends() {}
const void* prepared_group(SearchHandle) { return nullptr; }

}  // namespace vek
