// The listing's main: the line width, the option phase, the file pass and
// the directory pass over the operands, each directory's listing with its
// header and "total" line, and the -R walk.
#include "driver/driver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/text.h"
#include "output/output.h"
#include "platform/platform.h"
#include "table/table.h"

namespace vek {

ListingState listing;

namespace {

constexpr int kDefaultColumns = 80;

// Appends the directory as a base for a pattern or a subdirectory: a final
// separator cut off, a bare drive designator ("a:") given its current
// directory. A colon anywhere else is a byte of a name ("ab:" is a
// directory of that name).
void append_directory_base(std::string* out, std::string_view path) {
  if (!path.empty() && is_path_separator(path.back())) {
    out->append(path.substr(0, path.size() - 1));
  } else {
    out->append(path);
    if (is_bare_drive(path)) out->push_back('.');
  }
}

// The pattern of a directory's scans, in one buffer that every scan reuses
// (no two are built at once): a path of any depth costs a copy, not an
// allocation.
std::string_view search_pattern_for(std::string_view path) {
  static std::string* pattern = new std::string;  // never destroyed: outlives every caller
  pattern->clear();
  append_directory_base(pattern, path);
  pattern->append("/*.*");
  return *pattern;
}

// A search that memory ran out for ends the run as the table ends it when
// its own memory runs out; any other result is passed on.
uint16_t checked(uint16_t result) {
  if (result == kErrorNotEnoughMemory) too_many_files();
  return result;
}

// Writes the text with `write`: where `masked` (the stream is a terminal)
// with its control bytes masked, elsewhere as it is.
void write_masked(std::string_view text, bool masked, void (*write)(std::string_view)) {
  if (!masked) {
    write(text);
    return;
  }
  std::string shown(text);
  mask_control_bytes(&shown);
  write(shown);
}

// A directory's path in its header: as given, but on a terminal with its
// control bytes masked, as in the display names (the -R walk builds paths
// from found names).
void write_path(std::string_view path) {
  write_masked(path, listing.output_is_character_device, out_write);
}

// A name in a message: on a terminal masked as standard output masks it,
// so that a name cannot send an escape sequence there either; elsewhere as
// it is.
void write_message_name(std::string_view name) {
  write_masked(name, listing.error_is_character_device, err_write);
}

// Set once an operand was not found or a directory could not be read: the
// listing was then not all that was asked for, and the run ends with
// status 1 (after everything else has been listed).
bool something_missing = false;

void report_not_found(std::string_view operand) {
  write_message_name(operand);
  err_write(" : not found\n");
  something_missing = true;
}

// A directory that is there but cannot be read (no permission, an I/O
// error, a file system gone away) is not shown as if it were empty: the
// listing says so on standard error, under the name that its header shows,
// with the system's reason where it gave one.
void report_unreadable(std::string_view shown) {
  write_message_name(shown);
  std::string_view reason = search_failure_reason();
  if (reason.empty()) {
    err_write(" : cannot read\n");
  } else {
    err_write(" : cannot read (");
    err_write(reason);
    err_write(")\n");
  }
  something_missing = true;
}

// Under -j: a path spelled as the JSON lines spell paths, a path that the
// host's own tools find. Each component that names an entry is searched for
// by the path up to it, as typed (so it resolves as the listing's own
// searches do), and spelled as the search found it, never lower-cased; a
// name that path expansion found (between the marks of a found path,
// base/text.h) is the name on disk already; "." and "..", a component with
// a wildcard and one that is not found stay as typed. The host's separator
// joins them; a drive designator stays where the host has drives, and is
// turned into what it names where it has none ("c:\x" is "/x", "c:x" is
// "x"). Empty for a path of nothing but a drive designator there.
std::string spelled_path(std::string_view path) {
  HostPathStyle style = host_path_style();
  std::string spelled;
  std::size_t i = 0;
  if (begins_with_drive(path)) {
    if (style.drive_letters) spelled.assign(path.substr(0, 2));
    i = 2;
  }
  if (i < path.size() && is_path_separator(path[i])) {
    // A share's path ("\\server\share") keeps its two separators.
    bool share = style.drive_letters && i == 0 && path.size() > 2 && is_path_separator(path[1]) &&
                 !is_path_separator(path[2]);
    spelled.append(share ? 2 : 1, style.separator);
    while (i < path.size() && is_path_separator(path[i])) ++i;
  }
  SearchRecord found;
  while (i < path.size()) {
    if (path[i] == kFoundNameMark) {
      std::size_t close = path.find(kFoundNameMark, i + 1);
      if (close == std::string_view::npos) close = path.size();
      append_path_component(&spelled, path.substr(i + 1, close - i - 1));
      i = close + 1;
      while (i < path.size() && path[i] == '/') ++i;
      continue;
    }
    std::size_t end = path.find_first_of(kPathSeparators, i);
    end = std::min(end == std::string_view::npos ? path.size() : end,
                   std::min(path.find(kFoundNameMark, i), path.size()));
    std::string_view component = path.substr(i, end - i);
    i = end == i ? i + 1 : end;  // never stays in place
    while (i < path.size() && is_path_separator(path[i])) ++i;
    if (component.empty()) continue;
    std::string_view name = component;
    SearchHandle handle = kNewSearchHandle;
    if (!is_dot_name(component) && !has_search_wildcard(component) &&
        checked(DosFindFirst(path.substr(0, end), &handle, kSearchAll, &found,
                             kSearchFieldsNames)) == 0) {
      DosFindClose(handle);
      name = found.name;
    }
    append_path_component(&spelled, name);
  }
  return spelled;
}

// A directory's path for the JSON lines' group: spelled, or "." for the
// current directory that a drive designator alone names.
std::string spelled_directory(std::string_view path) {
  std::string spelled = spelled_path(path);
  if (spelled.empty()) return std::string(1, '.');
  return spelled;
}

// A directory's group made off the listing's thread, for the walk
// (walk_begins): what print_entries would write of it, and its blocks.
struct PreparedGroup {
  ListingState table;  // the group while it is made
  SearchRecord found;
  std::string text;
};

// Composing beyond this size gives the room back afterwards.
constexpr std::size_t kKeptTextRoom = 256 * 1024;

void release_prepared_entries(ListingState& table) {
  for (int32_t i = 0; i < table.entry_count; ++i) release_entry(table.entries[i]);
  table.entry_count = 0;
}

void* make_group() { return new (std::nothrow) PreparedGroup; }

void discard_group(void* group) {
  auto* prepared = static_cast<PreparedGroup*>(group);
  release_prepared_entries(prepared->table);
  heap_release(prepared->table.entries);
  delete prepared;
}

// What list_contents does with a directory's records, from the admission
// to the text of print_entries. The text's room is reserved first, as much
// as any layout can write of these entries, so that once the group is in
// order nothing can fail before every entry is written and released.
bool prepare_group(void* group, NextRecord next, void* records) {
  auto& prepared = *static_cast<PreparedGroup*>(group);
  ListingState& table = prepared.table;
  table.entry_count = 0;
  table.column_width = 0;
  table.total_blocks = 0;
  if (prepared.text.capacity() > kKeptTextRoom) std::string().swap(prepared.text);
  prepared.text.clear();
  try {
    bool made = true;
    while (made && next(records, &prepared.found)) made = add_entry_to(table, prepared.found);
    if (made) made = order_entries_of(table);
    if (made) {
      std::size_t room = 16;
      for (int32_t i = 0; i < table.entry_count; ++i)
        room += std::strlen(table.entries[i]->name) + static_cast<std::size_t>(table.column_width) +
                128;
      prepared.text.reserve(room);
    }
    if (!made) {
      release_prepared_entries(table);
      return false;
    }
  } catch (const std::bad_alloc&) {
    release_prepared_entries(table);
    return false;
  }
  compose_entries(table, &prepared.text);
  table.entry_count = 0;
  return true;
}

constexpr GroupPreparation kGroupPreparation = {make_group, discard_group, prepare_group};

// Steps of one directory listing: reset, scan, header, total, entries. The
// header shows `shown`; the scan searches `searched`, the same directory
// (see WalkLevel); under -j the entries' paths begin with `spelled`, the
// same directory again. The header, the "total" line and whatever was read
// are written even when the directory could not be read (or not to its
// end); that is reported too. Returns whether it was. The JSON lines have
// neither header nor "total" line.
bool list_contents(std::string_view shown, std::string_view searched, std::string_view spelled) {
  listing.column_width = 0;
  listing.entry_count = 0;
  listing.total_blocks = 0;
  listing.name_prefix.clear();
  listing.path_prefix.clear();
  listing.group_path.assign(spelled);
  listing.group_listed = 1;

  std::string_view pattern = search_pattern_for(searched);
  SearchHandle handle = kNewSearchHandle;
  SearchRecord found;
  uint16_t result =
      checked(DosFindFirst(pattern, &handle, kSearchAll, &found, search_fields_needed()));
  // A group made ahead (walk_begins) is the scan's to the end, read to its
  // end without an error; it is written before the scan is closed.
  const auto* prepared =
      result == 0 ? static_cast<const PreparedGroup*>(prepared_group(handle)) : nullptr;
  if (prepared != nullptr) {
    listing.total_blocks = prepared->table.total_blocks;
  } else if (result == 0) {
    do add_entry(found);
    while ((result = checked(DosFindNext(handle, &found))) == 0);
    DosFindClose(handle);
  }
  if (prepared == nullptr) order_entries();
  bool unreadable = result == kErrorAccessDenied;
  if (unreadable) report_unreadable(shown);
  if (listing.show_headers && !options.opt_j) {
    out_char('\n');
    write_path(shown);
    out_write(":\n");
  }
  if (options.opt_l && !options.opt_j)
    out_format("total %llu\n", static_cast<unsigned long long>(listing.total_blocks));
  if (prepared != nullptr) {
    out_write(prepared->text);
    DosFindClose(handle);
  } else {
    print_entries();
  }
  return unreadable;
}

// One level of the -R walk: a directory whose subdirectory scan is open.
// Its header shows the path built from the operand and the names found,
// lower-cased; its searches take the operand as given and the names as
// found, so that each leads to the very directory found even where
// another differs from it only in case ("Sub" beside "sub"). Below the top
// those paths are the first `shown_base` and `searched_base` bytes of the
// walk's paths (walk_subdirectories), to which its subdirectories' names
// are appended; the top's are the operand's base (append_directory_base).
// Under -j its entries' paths begin with the first `spelled_base` bytes of
// the walk's spelled path: the operand spelled (spelled_directory) and the
// names found.
struct WalkLevel {
  std::size_t shown_base = 0;
  std::size_t searched_base = 0;
  std::size_t spelled_base = 0;
  bool reported = false;  // its listing said that it could not be read
  SearchHandle handle = kNewSearchHandle;
  SearchRecord found;  // the scan's latest result, not yet looked at
};

// A step of a level's subdirectory scan that failed: a directory that
// could not be read is reported, once (its listing may have said so
// already), and the walk goes on without what could not be read.
void scan_failed(WalkLevel* level, uint16_t result, std::string_view shown) {
  if (result == kErrorAccessDenied && !level->reported) report_unreadable(shown);
  level->reported = true;
}

// The walk reads only names and the directory and link bits, so its scan
// asks for no status: the listing scan of the same directory has read it.
// It says that it is the walk's, so the platform may serve it from what
// that listing scan read.
bool open_subdirectory_scan(WalkLevel* level, std::string_view shown, std::string_view searched) {
  constexpr auto kFields =
      static_cast<SearchFields>(kSearchFieldsNames | kSearchHintSubdirectories);
  uint16_t result = checked(DosFindFirst(search_pattern_for(searched), &level->handle, kSearchAll,
                                         &level->found, kFields));
  if (result != 0) scan_failed(level, result, shown);
  return result == 0;
}

// "." and ".." are never walked into; other names that begin with "." only
// where the listing admits them (-a or -A), so that the walk enters every
// directory it lists. Hidden and system directories are walked into. A
// symbolic link is never followed, so a link to an ancestor cannot make the
// walk repeat itself. Nor is a name that holds a backslash: the backslash
// separates components, so the path built from it would name another
// directory ("a\.." the current one, and the walk would repeat itself
// without end).
bool is_walked_into(const SearchRecord& found) {
  if (is_dot_name(found.name)) return false;
  if (!found.name.empty() && found.name[0] == '.' && !options.opt_a && !options.opt_A) return false;
  if (!(found.attributes & kAttrDirectory)) return false;
  if (found.name.find('\\') != std::string::npos) return false;
  return (found.attributes & kAttrLink) == 0;
}

// "/" and a subdirectory's name after its directory's path, lower-cased
// where it is shown.
void append_subdirectory(std::string* path, std::string_view name, bool lowered) {
  path->push_back('/');
  std::size_t from = path->size();
  path->append(name);
  if (lowered)
    for (std::size_t i = from; i < path->size(); ++i) (*path)[i] = lower((*path)[i]);
}

// The walk keeps its levels on the heap, not on the stack, so a tree
// thousands of levels deep never overflows the stack; and one pair of
// paths, that of the directory being listed, which every level's paths
// begin with, so that its memory and its time per directory grow with the
// depth only as the paths themselves do. Each directory's own listing comes
// before its subdirectories (pre-order), which are visited in directory
// order.
void walk_subdirectories(std::string_view top, std::string_view searched, std::string_view spelled,
                         bool reported) {
  std::string shown_path;
  std::string searched_path;
  std::string spelled_walk(spelled);
  append_directory_base(&shown_path, top);
  lower_case(&shown_path);
  append_directory_base(&searched_path, searched);
  std::vector<WalkLevel> levels(1);
  levels.back().shown_base = shown_path.size();
  levels.back().searched_base = searched_path.size();
  levels.back().spelled_base = spelled_walk.size();
  levels.back().reported = reported;
  if (!open_subdirectory_scan(&levels.back(), top, searched)) return;
  bool fresh = true;  // the top level's latest result is not yet looked at
  while (!levels.empty()) {
    WalkLevel& level = levels.back();
    if (!fresh) {
      uint16_t result = checked(DosFindNext(level.handle, &level.found));
      if (result != 0) {
        scan_failed(
            &level, result,
            levels.size() == 1 ? top : std::string_view(shown_path).substr(0, level.shown_base));
        DosFindClose(level.handle);
        levels.pop_back();
        continue;
      }
    }
    fresh = false;
    if (!is_walked_into(level.found)) continue;
    shown_path.resize(level.shown_base);
    append_subdirectory(&shown_path, level.found.name, true);
    searched_path.resize(level.searched_base);
    append_subdirectory(&searched_path, level.found.name, false);
    if (options.opt_j) {
      spelled_walk.resize(level.spelled_base);
      append_path_component(&spelled_walk, level.found.name);
    }
    WalkLevel next;
    next.shown_base = shown_path.size();
    next.searched_base = searched_path.size();
    next.spelled_base = spelled_walk.size();
    next.reported = list_contents(shown_path, searched_path, spelled_walk);
    if (open_subdirectory_scan(&next, shown_path, searched_path)) {
      levels.push_back(std::move(next));
      fresh = true;
    }
  }
}

}  // namespace

int16_t parse_columns(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<uint16_t>(value * 10 + static_cast<uint16_t>(text[i] - '0'));
  if (negative) value = static_cast<uint16_t>(0 - value);
  return static_cast<int16_t>(value);
}

namespace {

int list_operands(int argc, char** argv, const std::string_view* found_paths) {
  something_missing = false;
  auto columns = environment_value("COLUMNS");
  int16_t width = columns ? parse_columns(*columns) : static_cast<int16_t>(kDefaultColumns);
  listing.line_width = static_cast<int16_t>(width - 1);
  listing.output_is_character_device = stdout_is_character_device() ? 1 : 0;
  listing.error_is_character_device = stderr_is_character_device() ? 1 : 0;
  listing.locale_is_utf8 = locale_is_utf8() ? 1 : 0;

  if (auto flags = environment_value("VEKFLAGS")) parse_flags(*flags);
  int first_operand = 1;
  while (first_operand < argc && argv[first_operand][0] == '-') {
    parse_flags(argv[first_operand] + 1);
    ++first_operand;
  }
  // The flag arguments count too: one flag and one operand give headers.
  listing.show_headers = (argc > 2 || options.opt_R) ? 1 : 0;

  if (first_operand >= argc) {
    list_directory(".");
    return something_missing ? 1 : 0;
  }
  listing.column_width = 0;
  listing.entry_count = 0;
  listing.group_listed = 0;
  auto found_path = [&](int i) {
    return found_paths != nullptr ? found_paths[i] : std::string_view();
  };
  for (int i = first_operand; i < argc; ++i)
    if (!is_directory_operand(argv[i], found_path(i))) list_file_operand(argv[i], found_path(i));
  order_entries();
  print_entries();
  for (int i = first_operand; i < argc; ++i)
    if (is_directory_operand(argv[i], found_path(i))) list_directory(argv[i], found_path(i));
  return something_missing ? 1 : 0;
}

}  // namespace

// Memory that runs out in the listing's own work (its paths, the levels
// of its walk) ends the run as the table ends it.
int main(int argc, char** argv, const std::string_view* found_paths) {
  try {
    return list_operands(argc, argv, found_paths);
  } catch (const std::bad_alloc&) {
    too_many_files();
  }
}

// An operand that expansion found is searched for by its found path: then
// "*", "?" and "\" in the names found are bytes of those names.
void list_file_operand(std::string_view operand, std::string_view found) {
  set_name_prefix(operand, found);
  if (options.opt_j) set_path_prefix(operand, found);
  if (found.empty() && has_wildcard(operand)) {
    report_not_found(operand);
    return;
  }
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  uint16_t result = checked(DosFindFirst(found.empty() ? operand : found, &handle, kSearchAll,
                                         &record, search_fields_needed()));
  if (result == kErrorAccessDenied) {
    // A directory on the way could not be searched: the operand may well
    // be there.
    report_unreadable(operand);
    return;
  }
  if (result != 0) {
    report_not_found(operand);
    return;
  }
  add_entry(record);
  DosFindClose(handle);
}

void list_directory(std::string_view path, std::string_view found) {
  std::string_view searched = found.empty() ? path : found;
  // Spelled before the walk begins, by searches of its own.
  std::string spelled = options.opt_j ? spelled_directory(searched) : std::string();
  if (!options.opt_R) {
    list_contents(path, searched, spelled);
    return;
  }
  // The platform is told of the walk (its listings' fields and its rule),
  // so that it may read ahead of it.
  // Its groups may be made off the listing's thread, but for the JSON
  // lines (which spell the group's path, the listing's own).
  walk_begins(search_fields_needed(), is_walked_into, options.opt_j ? nullptr : &kGroupPreparation);
  bool reported = list_contents(path, searched, spelled);
  walk_subdirectories(path, searched, spelled, reported);
  walk_ends();
}

// The directory part of an operand that expansion found ends where its last
// name begins, whatever that name holds.
void set_name_prefix(std::string_view operand, std::string_view found) {
  std::size_t name = last_found_name(found).size();
  std::size_t part =
      name == 0 || name > operand.size() ? directory_part_length(operand) : operand.size() - name;
  listing.name_prefix.assign(operand.substr(0, part));
  lower_case(&listing.name_prefix);
}

// The entry's last component is the one that its search finds, whose name
// the record spells; the components before it are spelled here. Separators
// at the end name no component ("src/" is the entry src); in a found path
// the last name is the one between its last marks.
void set_path_prefix(std::string_view operand, std::string_view found) {
  std::string_view entry = found.empty() ? operand : found;
  std::size_t part;
  if (std::size_t name = last_found_name(found).size(); name != 0) {
    part = found.size() - name - 2;
  } else {
    std::size_t end = entry.find_last_not_of(kPathSeparators);
    entry = end == std::string_view::npos ? entry : entry.substr(0, end + 1);
    part = directory_part_length(entry);
    if (part == entry.size()) part = 0;  // a root or a drive alone: searched for as it is
  }
  listing.path_prefix = spelled_path(entry.substr(0, part));
  // The name joins it as a component: after a separator, or right after a
  // drive designator alone.
  if (!listing.path_prefix.empty()) append_path_component(&listing.path_prefix, "");
}

namespace {

// The roots, which are decided without a search.
bool is_root_operand(std::string_view operand) {
  std::size_t n = operand.size();
  // A lone separator, or several ("//"), is the root of the current drive.
  if (n >= 1 && operand.find_first_not_of(kPathSeparators) == std::string_view::npos) return true;
  if (is_bare_drive(operand)) return true;
  if (n == 3 && begins_with_drive(operand) && is_path_separator(operand[2])) return true;
  if (operand == ".") {
    uint16_t drive = 0;
    std::string directory;
    if (DosQCurDisk(&drive) == 0 && DosQCurDir(0, &directory) == 0 && directory.empty())
      return true;  // the current directory is a root
  }
  return false;
}

}  // namespace

// An operand that expansion found is an entry, never a root.
bool is_directory_operand(std::string_view operand, std::string_view found) {
  if (options.opt_d) return false;
  if (found.empty() && is_root_operand(operand)) return true;
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  if (checked(DosFindFirst(found.empty() ? operand : found, &handle, kSearchAll, &record,
                           kSearchFieldsNames)) != 0)
    return false;
  DosFindClose(handle);
  return (record.attributes & kAttrDirectory) != 0;
}

bool has_wildcard(std::string_view operand) { return has_search_wildcard(operand); }

}  // namespace vek
