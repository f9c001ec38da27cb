// The in-memory implementation of the platform's file system, environment,
// handle type and heap. Paths, matching, the mask and stamps follow the same
// rules as the real implementation: those of platform/common.
#include "memfs/memfs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "base/calendar.h"
#include "base/text.h"
#include "memfs/fixture_text.h"
#include "platform/common/argument_text.h"
#include "platform/common/locale.h"
#include "platform/common/name_matching.h"
#include "platform/common/resolution_rule.h"
#include "platform/common/result_codes.h"
#include "platform/common/search_handles.h"
#include "platform/common/search_mask.h"
#include "platform/common/search_path.h"
#include "platform/common/stamps.h"
#include "platform/platform.h"

namespace vek::memfs {
namespace {

constexpr std::size_t kReadsWhole = static_cast<std::size_t>(-1);

struct Node {
  std::string name;
  int parent = 0;
  SearchRecord record;  // attributes, size and stamps; name unused
  std::vector<int> children;
  // How many entries of a directory ("." and ".." first) a read gets
  // before it fails, as when permission is lacking (0) or a file system
  // goes away in the middle of a read; kReadsWhole: it never fails.
  std::size_t readable_entries = kReadsWhole;
};

// One result of a search: the node, and the name under which it is found
// (".", "..", or the node's own name).
struct Hit {
  int node;
  std::string name;
};

struct Search {
  int directory = -1;
  std::vector<Hit> hits;
  std::size_t next = 0;
  SearchFields fields = kSearchFieldsAll;
  bool read_fails = false;  // after the hits, the read of the directory failed
  bool prepared = false;    // the walk's group was made of its hits
};

struct State {
  std::vector<Node> nodes;
  int cwd = 0;
  std::vector<std::pair<std::string, std::string>> environment;
  bool tty = false;      // standard output is a character device
  bool tty_err = false;  // standard error is one
  std::optional<std::string> program;
  std::optional<std::string> argument_text;
  long fail_heap_at = 0;  // 0: never
  long heap_calls = 0;
  // Entries that vanish: before the Nth search opens, the entry at that
  // path (exact names) is taken out of its directory.
  std::vector<std::pair<long, std::vector<std::string>>> removals;
  long search_calls = 0;
  host::SearchHandles<Search> searches;
  WalksSeen walks;
  void* group = nullptr;  // the walk's prepared group, reused from scan to scan
  bool loaded = false;
};

State& state() {
  static State* s = new State;  // never destroyed: outlives every caller
  return *s;
}

void reset_tree(State& s) {
  s.nodes.clear();
  s.nodes.push_back(Node{});
  s.nodes[0].record.attributes = kAttrDirectory;
  s.cwd = 0;
}

int child_named(const State& s, int dir, std::string_view name) {
  for (int c : s.nodes[static_cast<std::size_t>(dir)].children)
    if (s.nodes[static_cast<std::size_t>(c)].name == name) return c;
  return -1;
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The node at the absolute path (exact names), or -1.
int node_at(const State& s, std::string_view path) {
  int node = 0;
  for (const std::string& part : split_path(path)) {
    node = child_named(s, node, part);
    if (node < 0) return -1;
  }
  return node;
}

int make_node(State& s, const std::vector<std::string>& parts, std::size_t count) {
  int dir = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int c = child_named(s, dir, parts[i]);
    if (c < 0) {
      Node n;
      n.name = parts[i];
      n.parent = dir;
      n.record.attributes = kAttrDirectory;
      s.nodes.push_back(n);
      c = static_cast<int>(s.nodes.size() - 1);
      s.nodes[static_cast<std::size_t>(dir)].children.push_back(c);
    }
    dir = c;
  }
  return dir;
}

bool parse_number(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  std::string t(text);
  char* end = nullptr;
  *value = std::strtoull(t.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

// A stamp as given: packed from its fields, and as the exact stamp of those
// fields read as UTC, to the nanoseconds of a fraction after the seconds
// (up to nine digits).
bool parse_stamp(std::string_view text, int32_t* date, uint16_t* time,
                 std::optional<ExactStamp>* exact) {
  if (text == "none") {
    *date = *time = 0;
    exact->reset();
    return true;
  }
  int y, mo, d, h = 0, mi = 0, se = 0;
  std::string t(text);
  int used = 0;
  int fields = std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%d%n", &y, &mo, &d, &h, &mi, &se, &used);
  if (fields < 3) return false;
  uint32_t nanoseconds = 0;
  if (fields == 6 && static_cast<std::size_t>(used) < t.size()) {
    std::string_view fraction = std::string_view(t).substr(static_cast<std::size_t>(used));
    if (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 10) return false;
    uint32_t scale = 100000000;
    for (char c : fraction.substr(1)) {
      if (c < '0' || c > '9') return false;
      nanoseconds += static_cast<uint32_t>(c - '0') * scale;
      scale /= 10;
    }
  }
  host::PackedStamp p = host::pack_fields(y, mo, d, h, mi, se);
  *date = p.date;
  *time = p.time;
  *exact = ExactStamp{days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se, nanoseconds};
  return true;
}

bool parse_attributes(std::string_view text, uint16_t* attributes) {
  uint64_t raw;
  if (text.rfind("0x", 0) == 0 && parse_number(text, &raw)) {
    constexpr uint16_t kKindBits =
        kAttrDirectory | kAttrDevice | kAttrLink | kAttrFifo | kAttrSocket;
    *attributes = static_cast<uint16_t>((*attributes & kKindBits) | raw);
    return true;
  }
  static constexpr std::string_view kLetters = "advshr";
  for (char c : text) {
    std::size_t i = kLetters.find(c);
    if (i == std::string_view::npos) return false;
    *attributes |= static_cast<uint16_t>(0x20 >> i);
  }
  return true;
}

bool apply_key(SearchRecord& r, std::string_view key, std::string_view value) {
  uint64_t n;
  if (key == "size") {
    if (!parse_number(value, &n)) return false;
    r.size = n;
    return true;
  }
  if (key == "attr") return parse_attributes(value, &r.attributes);
  if (key == "write") return parse_stamp(value, &r.write_date, &r.write_time, &r.exact_write);
  if (key == "access") return parse_stamp(value, &r.access_date, &r.access_time, &r.exact_access);
  if (key == "create")
    return parse_stamp(value, &r.creation_date, &r.creation_time, &r.exact_creation);
  if (key == "target") {
    r.attributes |= kAttrLink;
    r.link_target = fixture::decode(value);
    return true;
  }
  int32_t* raw_date = nullptr;
  uint16_t* raw_time = nullptr;
  if (key == "wdate") raw_date = &r.write_date;
  if (key == "wtime") raw_time = &r.write_time;
  if (key == "adate") raw_date = &r.access_date;
  if (key == "atime") raw_time = &r.access_time;
  if (key == "cdate") raw_date = &r.creation_date;
  if (key == "ctime") raw_time = &r.creation_time;
  if ((raw_date == nullptr && raw_time == nullptr) || !parse_number(value, &n)) return false;
  if (raw_date != nullptr) *raw_date = static_cast<int32_t>(n);
  else *raw_time = static_cast<uint16_t>(n);
  return true;
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool load_line(State& s, std::string_view raw, std::string* error) {
  std::vector<std::string> words = split_words(raw);
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& verb = words[0];
  auto rest_of_line = [&]() {
    std::size_t at = raw.find(verb) + verb.size();
    if (at < raw.size() && raw[at] == ' ') ++at;
    return fixture::decode(raw.substr(at));
  };
  if (verb == "tty") {
    s.tty = true;
    return true;
  }
  if (verb == "tty-err") {
    s.tty_err = true;
    return true;
  }
  if (verb == "env") {
    std::string entry = rest_of_line();
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) return false;
    s.environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    return true;
  }
  if (verb == "cmdline") {
    s.argument_text = rest_of_line();
    return true;
  }
  if (verb == "program") {
    s.program = rest_of_line();
    return true;
  }
  if (verb == "fail-heap") {
    uint64_t n;
    if (words.size() != 2 || !parse_number(words[1], &n)) return false;
    s.fail_heap_at = static_cast<long>(n);
    return true;
  }
  if (verb == "remove-at") {
    uint64_t n;
    if (words.size() != 3 || !parse_number(words[1], &n)) return false;
    s.removals.emplace_back(static_cast<long>(n), split_path(fixture::decode(words[2])));
    return true;
  }
  if (words.size() < 2) return false;
  std::vector<std::string> parts = split_path(fixture::decode(words[1]));
  if (verb == "cwd") {
    s.cwd = make_node(s, parts, parts.size());
    return true;
  }
  static constexpr std::pair<std::string_view, uint16_t> kKinds[] = {{"d", kAttrDirectory},
                                                                     {"f", 0},
                                                                     {"dev", kAttrDevice},
                                                                     {"fifo", kAttrFifo},
                                                                     {"sock", kAttrSocket}};
  const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                  [&](const auto& k) { return k.first == verb; });
  if (kind == std::end(kKinds)) {
    *error = "unknown fixture line: " + std::string(raw);
    return false;
  }
  if (parts.empty()) return false;
  int parent = make_node(s, parts, parts.size() - 1);
  int node = child_named(s, parent, parts.back());
  if (node < 0 || verb != "d") {
    Node n;
    n.name = parts.back();
    n.parent = parent;
    s.nodes.push_back(n);
    node = static_cast<int>(s.nodes.size() - 1);
    s.nodes[static_cast<std::size_t>(parent)].children.push_back(node);
  }
  SearchRecord& r = s.nodes[static_cast<std::size_t>(node)].record;
  r.attributes = kind->second;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "link") {
      r.attributes |= kAttrLink;
      continue;
    }
    uint64_t n;
    if (verb == "d" && words[i] == "unreadable") {
      s.nodes[static_cast<std::size_t>(node)].readable_entries = 0;
      continue;
    }
    if (verb == "d" && words[i].rfind("unreadable-after=", 0) == 0 &&
        parse_number(std::string_view(words[i]).substr(17), &n)) {
      s.nodes[static_cast<std::size_t>(node)].readable_entries = static_cast<std::size_t>(n);
      continue;
    }
    std::size_t eq = words[i].find('=');
    if (eq == std::string::npos || !apply_key(r, words[i].substr(0, eq), words[i].substr(eq + 1))) {
      *error = "bad fixture key: " + words[i];
      return false;
    }
  }
  return true;
}

void ensure_loaded() {
  State& s = state();
  if (s.loaded) return;
  s.loaded = true;
  reset_tree(s);
  const char* path = std::getenv("VEK_FIXTURE");
  if (path == nullptr) return;
  const char* run = std::getenv("VEK_FIXTURE_RUN");
  std::string_view run_name = run != nullptr ? run : "";
  fixture::Case loaded;
  std::vector<std::string> lines;
  std::string error;
  bool ok = fixture::read_case(path, &loaded, &error);
  if (ok && !fixture::fixture_of_run(loaded, run_name, &lines)) {
    error = "no run named \"" + std::string(run_name) + "\"";
    ok = false;
  }
  if (!ok || !load_fixture(lines, &error)) {
    std::fprintf(stderr, "memfs: cannot load %s: %s\n", path, error.c_str());
    std::exit(99);
  }
}

// How the tree reaches the entries of the directory `dir`, for the
// resolution rule (platform/common/resolution_rule.h); `found` is the node
// reached.
struct NodeReach {
  const State& s;
  int dir;
  bool* refused;  // set when the directory had to be read and could not be
  int found = -1;

  const std::vector<int>& children() const {
    return s.nodes[static_cast<std::size_t>(dir)].children;
  }

  host::Reached reached(int node) {
    found = node;
    return node >= 0 ? host::Reached::kEntry : host::Reached::kNone;
  }

  // The latest result of an open search on `dir`: that very node, so that
  // sibling directories that differ only in case are each walked once. One
  // that has left the directory since is gone, and no twin stands in for it.
  host::Reached hinted(std::string_view component) {
    for (const auto& search : s.searches.slots()) {
      if (!search || search->directory != dir || search->next == 0) continue;
      const Hit& latest = search->hits[search->next - 1];
      if (!host::hints_at(latest.name, component)) continue;
      if (std::find(children().begin(), children().end(), latest.node) == children().end())
        return host::Reached::kFailed;
      return reached(latest.node);
    }
    return host::Reached::kNone;
  }

  host::Reached exact(std::string_view component) {
    if (component == ".") return reached(dir);
    if (component == "..") return reached(s.nodes[static_cast<std::size_t>(dir)].parent);
    return reached(child_named(s, dir, component));
  }

  // Needs a read of the directory.
  host::Reached first_folded(std::string_view component) {
    if (s.nodes[static_cast<std::size_t>(dir)].readable_entries != kReadsWhole) {
      *refused = true;
      return host::Reached::kFailed;
    }
    for (int c : children())
      if (host::equal_folded(s.nodes[static_cast<std::size_t>(c)].name, component))
        return reached(c);
    return host::Reached::kNone;
  }
};

// The node that a component of a path names inside `dir`, or -1.
int resolve_component(const State& s, int dir, std::string_view name, bool* refused) {
  NodeReach reach{s, dir, refused};
  return host::resolve_component(reach, name) ? reach.found : -1;
}

bool is_directory(const State& s, int node) {
  return (s.nodes[static_cast<std::size_t>(node)].record.attributes & kAttrDirectory) != 0;
}

// The hits of a search into search->hits, and whether the read of the
// directory failed (search->read_fails); *refused when a directory on the
// way had to be read and could not be.
void find_hits(const State& s, std::string_view pattern, uint16_t mask, Search* search,
               bool* refused) {
  std::vector<Hit>& hits = search->hits;
  host::SearchPath path = host::parse_search_path(pattern);
  if (!path.on_this_drive || path.last.empty()) return;
  int dir = path.absolute ? 0 : s.cwd;
  for (std::string_view c : path.directories) {
    dir = resolve_component(s, dir, c, refused);
    if (dir < 0 || !is_directory(s, dir)) return;
  }
  search->directory = dir;
  auto add = [&](int node, std::string name) {
    if (host::admitted_by_mask(s.nodes[static_cast<std::size_t>(node)].record.attributes, mask))
      hits.push_back({node, std::move(name)});
  };
  if (path.scans()) {
    // The entries in order, "." and ".." first, as far as a read gets.
    const Node& here = s.nodes[static_cast<std::size_t>(dir)];
    std::vector<std::pair<int, std::string>> entries;
    if (dir != 0) {
      entries.emplace_back(dir, ".");
      entries.emplace_back(here.parent, "..");
    }
    for (int c : here.children) entries.emplace_back(c, s.nodes[static_cast<std::size_t>(c)].name);
    if (here.readable_entries < entries.size()) {
      entries.resize(here.readable_entries);
      search->read_fails = true;
    }
    for (auto& [node, name] : entries)
      if (host::search_name_matches(path.last, name)) add(node, std::move(name));
    return;
  }
  // "." and ".." are entries of every directory but the root, even where
  // they lead to the root; the root itself is never found.
  int node = resolve_component(s, dir, path.last, refused);
  bool dot = host::is_dot_name(path.last);
  if (node < 0 || (dot ? dir == 0 : node == 0)) return;
  if (path.names_directory && !is_directory(s, node)) return;
  std::string name = (path.last == "." || path.last == "..")
                         ? std::string(path.last)
                         : s.nodes[static_cast<std::size_t>(node)].name;
  add(node, std::move(name));
}

// What the search was not asked for is left out, as the real platform may
// leave it out, so that a caller that asks for too little shows.
void fill(const State& s, const Hit& hit, SearchFields fields, SearchRecord* record) {
  const SearchRecord& r = s.nodes[static_cast<std::size_t>(hit.node)].record;
  std::string name = std::move(record->name);
  *record = r;
  name.assign(hit.name);
  record->name = std::move(name);
  if (!(fields & kSearchFieldsAttributes)) {
    uint16_t kept = kAttrDirectory | kAttrDevice | kAttrLink | kAttrFifo | kAttrSocket;
    if (fields & kSearchFieldsStored) kept |= kAttrHidden | kAttrSystem | kAttrArchive;
    record->attributes &= kept;
  }
  if (!(fields & kSearchFieldsSizes)) record->size = record->allocated_size = 0;
  if (!(fields & kSearchFieldsWriteStamp)) record->write_date = record->write_time = 0;
  if (!(fields & kSearchFieldsAccessStamp)) record->access_date = record->access_time = 0;
  if (!(fields & kSearchFieldsCreationStamp)) record->creation_date = record->creation_time = 0;
  if (!(fields & kSearchFieldsExactStamps)) {
    record->exact_write.reset();
    record->exact_access.reset();
    record->exact_creation.reset();
  }
  if (!(fields & kSearchFieldsLinkTarget)) record->link_target.clear();
}

// Carries out the removals due before the search that is about to open.
// A subdirectory scan of the walk under way delivers only what the walk
// goes into, as the platform allows.
void leave_out_what_the_walk_passes_over(State& s, SearchFields fields, Search* search) {
  const WalksSeen& walks = s.walks;
  if (walks.begun == walks.ended || walks.walked_into == nullptr ||
      (fields & kSearchHintSubdirectories) == 0)
    return;
  std::vector<Hit> walked;
  SearchRecord record;
  for (Hit& hit : search->hits) {
    fill(s, hit, fields, &record);
    if (walks.walked_into(record)) walked.push_back(std::move(hit));
  }
  search->hits = std::move(walked);
}

// A listing scan of the walk under way, past its top, has its group made
// at once, by the walk's preparation, of the hits that it will deliver; a
// group that cannot be made (the heap failing) is left to the listing.
void prepare_walk_group(State& s, std::string_view pattern, uint16_t mask, SearchFields fields,
                        Search* search) {
  WalksSeen& walks = s.walks;
  bool listing_scan = walks.begun > walks.ended && walks.preparation != nullptr &&
                      mask == kSearchAll && fields == walks.fields && pattern.size() >= 3 &&
                      pattern.substr(pattern.size() - 3) == "*.*";
  if (!listing_scan || search->read_fails || walks.listing_scans++ == 0) return;
  if (s.group == nullptr) s.group = walks.preparation->make();
  if (s.group == nullptr) return;
  struct Cursor {
    State* s;
    Search* search;
    std::size_t next;
  } cursor{&s, search, 0};
  NextRecord next = [](void* records, SearchRecord* record) {
    auto* c = static_cast<Cursor*>(records);
    if (c->next >= c->search->hits.size()) return false;
    fill(*c->s, c->search->hits[c->next++], c->search->fields, record);
    return true;
  };
  search->prepared = walks.preparation->prepare(s.group, next, &cursor);
  if (search->prepared) ++walks.groups_prepared;
}

void remove_due(State& s) {
  ++s.search_calls;
  for (const auto& [at, parts] : s.removals) {
    if (at != s.search_calls || parts.empty()) continue;
    int dir = 0;
    for (std::size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i)
      dir = child_named(s, dir, parts[i]);
    if (dir < 0) continue;
    int node = child_named(s, dir, parts.back());
    std::vector<int>& children = s.nodes[static_cast<std::size_t>(dir)].children;
    std::erase(children, node);
  }
}

}  // namespace

bool load_fixture(const std::vector<std::string>& lines, std::string* error) {
  State& s = state();
  s.loaded = true;
  reset_tree(s);
  s.environment.clear();
  s.tty = false;
  s.tty_err = false;
  s.program.reset();
  s.argument_text.reset();
  s.fail_heap_at = 0;
  s.heap_calls = 0;
  s.removals.clear();
  s.search_calls = 0;
  s.searches = host::SearchHandles<Search>{};
  if (s.group != nullptr) s.walks.preparation->discard(s.group);
  s.group = nullptr;
  s.walks = WalksSeen{};
  for (const std::string& line : lines) {
    if (!load_line(s, line, error)) {
      if (error->empty()) *error = "bad fixture line: " + line;
      return false;
    }
  }
  return true;
}

bool load_fixture(std::string_view text, std::string* error) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    lines.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return load_fixture(lines, error);
}

int open_search_count() { return static_cast<int>(state().searches.open_count()); }

bool apply_fixture_line(std::string_view line, std::string* error) {
  ensure_loaded();
  if (load_line(state(), line, error)) return true;
  if (error->empty()) *error = "bad fixture line: " + std::string(line);
  return false;
}

SearchRecord* entry_record(std::string_view path) {
  ensure_loaded();
  State& s = state();
  int node = node_at(s, path);
  return node < 0 ? nullptr : &s.nodes[static_cast<std::size_t>(node)].record;
}

bool make_unreadable(std::string_view path) {
  ensure_loaded();
  State& s = state();
  int node = node_at(s, path);
  if (node < 0 || !is_directory(s, node)) return false;
  s.nodes[static_cast<std::size_t>(node)].readable_entries = 0;
  return true;
}

bool remove_entry(std::string_view path) {
  ensure_loaded();
  State& s = state();
  int node = node_at(s, path);
  if (node <= 0) return false;
  int parent = s.nodes[static_cast<std::size_t>(node)].parent;
  std::erase(s.nodes[static_cast<std::size_t>(parent)].children, node);
  return true;
}

std::vector<std::string> read_order(std::string_view path) {
  ensure_loaded();
  const State& s = state();
  std::vector<std::string> names;
  int node = node_at(s, path);
  if (node < 0) return names;
  if (node != 0) names = {".", ".."};
  for (int child : s.nodes[static_cast<std::size_t>(node)].children)
    names.push_back(s.nodes[static_cast<std::size_t>(child)].name);
  return names;
}

const WalksSeen& walks_seen() { return state().walks; }

}  // namespace vek::memfs

namespace vek {

using memfs::state;

uint16_t DosFindFirst(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                      SearchRecord* record, SearchFields fields) {
  memfs::ensure_loaded();
  memfs::State& s = state();
  memfs::remove_due(s);
  if (s.searches.next_handle() == 0) return host::kTooManyOpenFiles;
  auto search = std::make_unique<memfs::Search>();
  bool refused = false;
  memfs::find_hits(s, pattern, mask, search.get(), &refused);
  memfs::leave_out_what_the_walk_passes_over(s, fields, search.get());
  if (search->hits.empty())
    return refused || search->read_fails ? host::kAccessDenied : host::kNoMoreFiles;
  search->fields = fields;
  memfs::fill(s, search->hits[0], fields, record);
  search->next = 1;
  memfs::prepare_walk_group(s, pattern, mask, fields, search.get());
  s.searches.reserve_next();
  *handle = s.searches.open(std::move(search));
  return host::kNoError;
}

uint16_t DosFindNext(SearchHandle handle, SearchRecord* record) {
  memfs::State& s = state();
  memfs::Search* found = s.searches.find(handle);
  if (found == nullptr) return host::kInvalidHandle;
  memfs::Search& search = *found;
  if (search.next >= search.hits.size())
    return search.read_fails ? host::kAccessDenied : host::kNoMoreFiles;
  memfs::fill(s, search.hits[search.next++], search.fields, record);
  return host::kNoError;
}

// Every directory that the fixture makes unreadable is one without read
// permission.
std::string_view search_failure_reason() { return "Permission denied"; }

uint16_t DosFindClose(SearchHandle handle) {
  return state().searches.close(handle) != nullptr ? host::kNoError : host::kInvalidHandle;
}

// Nothing is read ahead in memory: every search reads the tree as it is.
// The calls are only noted, for the tests.
void walk_begins(SearchFields listing_fields, WalkRule walked_into,
                 const GroupPreparation* preparation) {
  memfs::State& s = state();
  memfs::WalksSeen& walks = s.walks;
  ++walks.begun;
  walks.fields = listing_fields;
  walks.walked_into = walked_into;
  walks.searches_open_at_begin_or_end += memfs::open_search_count();
  walks.preparation = preparation;
  walks.listing_scans = 0;
}

void walk_ends() {
  memfs::State& s = state();
  memfs::WalksSeen& walks = s.walks;
  ++walks.ended;
  walks.searches_open_at_begin_or_end += memfs::open_search_count();
  if (s.group != nullptr) walks.preparation->discard(s.group);
  s.group = nullptr;
}

const void* prepared_group(SearchHandle handle) {
  memfs::State& s = state();
  memfs::Search* found = s.searches.find(handle);
  if (found == nullptr) return nullptr;
  memfs::Search& search = *found;
  if (!search.prepared || search.next != 1) return nullptr;
  search.next = search.hits.size();
  return s.group;
}

// One drive, C:, whose root is the tree's root, as on Linux.
uint16_t DosQCurDisk(uint16_t* drive) {
  *drive = kDriveC;
  return host::kNoError;
}

uint16_t DosQCurDir(uint16_t drive, std::string* directory) {
  memfs::ensure_loaded();
  if (drive != 0 && drive != kDriveC) return host::kInvalidDrive;
  const memfs::State& s = state();
  std::vector<std::string_view> parts;
  for (int n = s.cwd; n != 0; n = s.nodes[static_cast<std::size_t>(n)].parent)
    parts.push_back(s.nodes[static_cast<std::size_t>(n)].name);
  directory->clear();
  for (std::size_t i = parts.size(); i-- > 0;) {
    directory->append(parts[i]);
    if (i > 0) directory->push_back('\\');
  }
  return host::kNoError;
}

std::optional<std::string_view> environment_value(std::string_view name) {
  memfs::ensure_loaded();
  for (const auto& [key, value] : state().environment)
    if (key == name) return std::string_view(value);
  return std::nullopt;
}

CommandLineBlock command_line_block() {
  memfs::ensure_loaded();
  memfs::State& s = state();
  CommandLineBlock block = host::host_command_line_block();
  if (s.program) block.program_path = *s.program;
  if (s.argument_text) block.argument_text = *s.argument_text;
  return block;
}

bool stdout_is_character_device() {
  memfs::ensure_loaded();
  return state().tty;
}

bool stderr_is_character_device() {
  memfs::ensure_loaded();
  return state().tty_err;
}

// From the fixture's environment, by the rule of the real platform.
bool locale_is_utf8() { return host::environment_locale_is_utf8(); }

// Paths as Linux spells them: "/" between components, no drive.
HostPathStyle host_path_style() { return {'/', false}; }

// The fixture's stamps are given as they are, in no zone: they read as UTC.
int32_t utc_offset_at(int64_t) { return 0; }

namespace {
bool heap_call_fails() {
  memfs::State& s = state();
  ++s.heap_calls;
  return s.fail_heap_at > 0 && s.heap_calls >= s.fail_heap_at;
}
}  // namespace

void* heap_allocate(std::size_t size) {
  if (heap_call_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* heap_reallocate(void* block, std::size_t size) {
  if (heap_call_fails()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void heap_release(void* block) { std::free(block); }

}  // namespace vek
