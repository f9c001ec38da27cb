// Path resolution on Linux (resolution.h): the steps of the resolution rule
// by directory handles, the pinning of open searches' directories, and the
// directories kept from recent resolutions.
#include "platform/posix/resolution.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "platform/common/name_matching.h"
#include "platform/common/resolution_rule.h"
#include "platform/posix/folded_index.h"
#include "platform/posix/search.h"

namespace vek::posix {
namespace {

using host::Reached;

constexpr std::size_t kResolvedDirectories = 4;

// A name, NUL-terminated for the calls, reused from one lookup to the next.
std::string& scratch_name() {
  static std::string* name = new std::string;  // never destroyed: outlives every caller
  return *name;
}

// --- The steps of the rule ---

// The hint: the latest result of an open search on the place's directory,
// when it folds equal to the component.
const std::string* hinted_name(Place& place, std::string_view component) {
  // The search whose directory the place is, first: in a walk, always.
  if (place.search != nullptr && host::hints_at(place.search->latest, component))
    return &place.search->latest;
  bool elsewhere = false;
  for (const auto& search : open_searches()) {
    if (!search || !host::hints_at(search->latest, component)) continue;
    if (search.get() == place.search) return &search->latest;
    elsewhere = true;
  }
  if (!elsewhere) return nullptr;
  const std::optional<Identity>& here = place_identity(place);
  if (!here) return nullptr;
  for (const auto& search : open_searches()) {
    if (!search || !host::hints_at(search->latest, component)) continue;
    const std::optional<Identity>& there = search_identity(*search);
    if (there && *there == *here) return &search->latest;
  }
  return nullptr;
}

// What a current folded-name index of the place's directory says of the
// component; asked at most once per component.
class IndexAnswer {
 public:
  explicit IndexAnswer(Place* place) : place_(place) {}

  Indexed of(std::string_view component) {
    if (!asked_) {
      answer_ = ask_index(place_->fd, component, &entry_, &place_->identity);
      asked_ = true;
    }
    return answer_;
  }
  // The one entry that folds equal to the component (answer kEntry).
  const FoldedIndex::Entry& entry() const { return *entry_; }
  // Whether the index names an entry other than the component itself: then
  // there is no entry of exactly that name, and that one is the first to
  // fold equal.
  bool names_another(std::string_view component) {
    return of(component) == Indexed::kEntry && entry_->name != component;
  }

 private:
  Place* place_;
  bool asked_ = false;
  Indexed answer_ = Indexed::kUnknown;
  const FoldedIndex::Entry* entry_ = nullptr;
};

bool open_into(Place* place, const char* name, int flags) {
  int fd = open_retrying([&] { return ::openat(place->fd, name, flags); });
  if (fd < 0) {
    place->refusal.note(errno);
    return false;
  }
  place->enter(Fd(fd), flags == kOpenDirectory);
  return true;
}

// ENOENT: no entry of that name (any more); the rule goes on.
Reached opened_or(bool opened) {
  if (opened) return Reached::kEntry;
  return errno == ENOENT ? Reached::kNone : Reached::kFailed;
}

bool entry_exists(int dirfd, const char* name) {
  struct stat st;
  return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A directory component: each step opens the entry it reaches with `flags`,
// and the place steps into it.
class DirectoryStep {
 public:
  DirectoryStep(Place* place, int flags) : place_(place), flags_(flags), index_(place) {}

  // The hint names the entry: one that is gone leads nowhere, and no
  // other entry (a twin that differs from it in case) stands in for it.
  Reached hinted(std::string_view component) {
    const std::string* hint = hinted_name(*place_, component);
    if (hint == nullptr) return Reached::kNone;
    return open_into(place_, hint->c_str(), flags_) ? Reached::kEntry : Reached::kFailed;
  }

  Reached exact(std::string_view component) {
    if (component == ".") return Reached::kEntry;
    if (component == "..")
      return open_into(place_, "..", flags_) ? Reached::kEntry : Reached::kFailed;
    Indexed answer = index_.of(component);
    if (answer == Indexed::kAbsent) return Reached::kFailed;
    if (index_.names_another(component)) return Reached::kNone;
    std::string& name = scratch_name();
    name.assign(component);
    // What a current index names is the entry; no other is tried.
    if (answer == Indexed::kEntry)
      return open_into(place_, name.c_str(), flags_) ? Reached::kEntry : Reached::kFailed;
    return opened_or(open_into(place_, name.c_str(), flags_));
  }

  Reached first_folded(std::string_view component) {
    std::string& name = scratch_name();
    if (index_.names_another(component)) {
      name.assign(index_.entry().name);
      return open_into(place_, name.c_str(), flags_) ? Reached::kEntry : Reached::kFailed;
    }
    // An index that names an entry gone since is read again once.
    for (bool fresh : {false, true}) {
      unsigned char type;
      bool shared;
      if (!find_folded(place_->fd, component, false, fresh, &name, &type, &place_->refusal,
                       &shared))
        return Reached::kFailed;
      // The exact name is there, and leads nowhere (a link to nothing): it
      // is the entry, and it is no directory.
      if (name == component) return Reached::kFailed;
      if (shared) {
        std::string exact(component);
        if (entry_exists(place_->fd, exact.c_str())) return Reached::kFailed;
      }
      if (open_into(place_, name.c_str(), flags_)) return Reached::kEntry;
      if (errno != ENOENT) return Reached::kFailed;
    }
    return Reached::kFailed;
  }

 private:
  Place* place_;
  int flags_;
  IndexAnswer index_;
};

static_assert(host::EntryReach<DirectoryStep>);

// The last component of a search without wildcards: each step reads the
// entry it reaches into the record.
class EntryLookup {
 public:
  EntryLookup(Place* place, const Wanted& wanted, DirectorySource* source, SearchRecord* record)
      : place_(place), wanted_(wanted), source_(source), record_(record), index_(place) {}

  // As for a directory: a hinted entry that is gone is not there.
  Reached hinted(std::string_view component) {
    const std::string* hint = hinted_name(*place_, component);
    if (hint == nullptr) return Reached::kNone;
    return read(hint->c_str(), DT_UNKNOWN) == Reached::kEntry ? Reached::kEntry : Reached::kFailed;
  }

  Reached exact(std::string_view component) {
    if (host::is_dot_name(component)) return read(component == "." ? "." : "..", DT_DIR);
    Indexed answer = index_.of(component);
    if (answer == Indexed::kAbsent) return Reached::kFailed;
    if (index_.names_another(component)) return Reached::kNone;
    if (answer == Indexed::kEntry) {
      std::string& name = scratch_name();
      name.assign(component);
      return read(name.c_str(), index_.entry().type);
    }
    return exact_by_name(component);
  }

  Reached first_folded(std::string_view component) {
    std::string& name = scratch_name();
    if (index_.names_another(component)) {
      name.assign(index_.entry().name);
      Reached reached = read(name.c_str(), index_.entry().type);
      if (reached != Reached::kNone) return reached;
      // Gone: the index was out of date. The exact name and then the
      // directory read answer as if there had been none.
      if (exact_by_name(component) == Reached::kEntry) return Reached::kEntry;
    }
    for (bool fresh : {false, true}) {
      unsigned char type;
      if (!find_folded(place_->fd, component, exact_may_exist_, fresh, &name, &type,
                       &place_->refusal))
        return Reached::kFailed;
      outcome_ = fill_record(source_, place_->fd, name.c_str(), type, wanted_, record_);
      if (outcome_ != Outcome::kVanished || exact_may_exist_) break;
    }
    return outcome_ == Outcome::kVanished ? Reached::kFailed : Reached::kEntry;
  }

 private:
  // Reads the entry; one that has vanished is not there.
  Reached read(const char* name, unsigned char type) {
    outcome_ = fill_record(source_, place_->fd, name, type, wanted_, record_);
    return outcome_ == Outcome::kVanished ? Reached::kNone : Reached::kEntry;
  }

  // The exact name read as it stands. In a directory that cannot be
  // searched its metadata cannot be read, so whether it is there stays
  // open: the directory read of the next step tells, taking an entry of
  // exactly that name before one that folds equal.
  Reached exact_by_name(std::string_view component) {
    std::string& name = scratch_name();
    name.assign(component);
    outcome_ = fill_record(source_, place_->fd, name.c_str(), DT_UNKNOWN, wanted_, record_);
    if (outcome_ == Outcome::kFilled) return Reached::kEntry;
    exact_may_exist_ = outcome_ == Outcome::kNameOnly;
    return Reached::kNone;
  }

  Place* place_;
  const Wanted& wanted_;
  DirectorySource* source_;
  SearchRecord* record_;
  IndexAnswer index_;
  Outcome outcome_ = Outcome::kVanished;
  bool exact_may_exist_ = false;
};

static_assert(host::EntryReach<EntryLookup>);

// Steps from the place into the directory that the component names,
// opened with `flags`.
bool enter_directory(Place* place, std::string_view component, int flags) {
  DirectoryStep step(place, flags);
  return host::resolve_component(step, component);
}

// --- Pinning ---

// The open search whose directory text is the longest leading part of
// `text`, with the number of components it covers: looked up for each
// leading part, the longest first (in a walk, the parent's search is
// found at the first or second).
Search* longest_open_prefix(const DirectoryText& text, std::size_t* components) {
  if (!any_search_open()) return nullptr;
  for (std::size_t k = text.components() + 1; k-- > 0;) {
    if (Search* search = open_search_on(text, k)) {
      *components = k;
      return search;
    }
  }
  return nullptr;
}

// --- Directories kept from recent resolutions ---

// A directory that a path resolved to lately, by its directory text:
// expanding a pattern such as "*/*/*.c" searches one directory after
// another below the same few parents, and each search would otherwise
// resolve them from the root again. Only resolutions made while no search
// is open are kept, and used, since an open search's hint may steer a
// lookup. A relative text holds only while the current directory is the
// one it was resolved from.
struct ResolvedDirectory {
  DirectoryName name;
  Fd fd;
  std::optional<Identity> cwd;  // for a relative text
  uint64_t used = 0;
};

struct ResolvedDirectories {
  ResolvedDirectory kept[kResolvedDirectories];
  uint64_t clock = 0;
};

ResolvedDirectories& resolved() {
  static ResolvedDirectories* r = new ResolvedDirectories;  // never destroyed
  return *r;
}

// The directory kept from an earlier resolution whose text is the longest
// leading part of `text` and longer than `at_least` components.
ResolvedDirectory* longest_resolved_prefix(const DirectoryText& text, bool absolute,
                                           std::size_t at_least) {
  ResolvedDirectory* best = nullptr;
  std::optional<Identity> cwd;
  for (ResolvedDirectory& r : resolved().kept) {
    std::size_t k = r.name.components;
    if (!r.fd.valid() || k <= at_least || (best && k <= best->name.components)) continue;
    if (!text.begins_with(r.name)) continue;
    if (!absolute) {
      if (!cwd) cwd = identity_of(AT_FDCWD);
      if (!cwd || r.cwd != cwd) continue;
    }
    best = &r;
  }
  return best;
}

// Keeps the directory that the first `components` directories of the text
// lead to, in place of the one used least lately.
void remember_resolved(const DirectoryText& text, bool absolute, std::size_t components, int fd) {
  ResolvedDirectories& all = resolved();
  ResolvedDirectory* slot = &all.kept[0];
  for (ResolvedDirectory& r : all.kept)
    if (!r.fd.valid() || r.used < slot->used) slot = &r;
  std::optional<Identity> cwd;
  if (!absolute && !(cwd = identity_of(AT_FDCWD))) return;
  slot->fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!slot->fd.valid()) return;
  text.leading(components, &slot->name);
  slot->cwd = cwd;
  slot->used = ++all.clock;
}

}  // namespace

const std::optional<Identity>& place_identity(Place& place) {
  if (!place.identity) place.identity = identity_of(place.fd);
  return place.identity;
}

Resolved resolve_directories(const DirectoryText& text, const host::SearchPath& path,
                             bool read_last, Place* place) {
  std::size_t start = 0;
  if (Search* pinned = longest_open_prefix(text, &start)) {
    place->borrow(pinned->directory.get(), pinned);
  } else if (path.absolute) {
    place->borrow(root_lookup_fd(), nullptr);
    if (place->fd < 0) {
      place->refusal.note(errno);
      return resolution_of(false, *place);
    }
  }
  std::size_t count = path.directories.size();
  // A kept directory is a base for lookups only, so the last directory of
  // a scan is still opened from it. While a search is open its latest
  // result may steer a lookup (the hint rule), so none is kept or used.
  bool keep = !any_search_open();
  std::size_t usable = read_last && count > 0 ? count - 1 : count;
  ResolvedDirectory* kept = keep ? longest_resolved_prefix(text, path.absolute, start) : nullptr;
  if (kept != nullptr && kept->name.components <= usable) {
    place->borrow(kept->fd.get(), nullptr);
    start = kept->name.components;
    kept->used = ++resolved().clock;
  }
  for (std::size_t i = start; i < count; ++i) {
    int flags = read_last && i + 1 == count ? kOpenDirectory : kOpenLookup;
    if (!enter_directory(place, path.directories[i], flags)) return resolution_of(false, *place);
    // The parent that this took steps to reach is kept, for the next path
    // below it.
    if (keep && i + 1 == usable) remember_resolved(text, path.absolute, usable, place->fd);
  }
  return Resolved::kFound;
}

Fd readable_handle(Place* place) {
  return place->readable ? std::move(place->owned) : reopen_directory(place->fd, &place->refusal);
}

Resolved find_entry(Place* place, std::string_view component, const Wanted& wanted,
                    DirectorySource* source, SearchRecord* record) {
  EntryLookup lookup(place, wanted, source, record);
  return resolution_of(host::resolve_component(lookup, component), *place);
}

void forget_resolved_directories() {
  for (ResolvedDirectory& r : resolved().kept) r.fd.reset();
}

bool give_up_resolved_directory() {
  for (ResolvedDirectory& r : resolved().kept) {
    if (!r.fd.valid() || is_borrowed(r.fd.get())) continue;
    r.fd.reset();
    return true;
  }
  return false;
}

}  // namespace vek::posix
