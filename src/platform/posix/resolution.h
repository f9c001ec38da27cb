// How a search path resolves on Linux, up to the directory that the search
// reads (or that holds the entry it looks for):
// - Component by component, each relative to the directory handle that the
//   previous one opened, so no length limit applies to the whole path.
// - Each component names an entry by the rule of
//   platform/common/resolution_rule.h: the hint of an open search on the
//   same directory, then exactly the name, then the first entry that folds
//   equal (from the folded-name index, folded_index.h, where one is
//   current). Here the hint is found by the identity of the directories.
// - Directories along the way are opened for lookups only (O_PATH), so one
//   that may be searched but not read still leads to its entries.
// - An open search pins its directory: a new path whose leading directory
//   components are byte for byte those of an open search starts from that
//   search's directory handle, without resolving them again. The program
//   never changes its current directory, so relative paths pin as well.
// - While no search is open, the directories that paths resolved to lately
//   are kept (a few), for the paths that follow below them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/search_path.h"
#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/path_reading.h"
#include "platform/posix/record.h"

namespace vek::posix {

struct Search;

// Where the resolution of a path stands: a directory, by a descriptor that
// it owns, or one that it borrows (an open search's, a kept directory's,
// the root's), or AT_FDCWD.
struct Place {
  int fd = AT_FDCWD;
  Fd owned;
  Borrowed borrowed;         // the descriptor `fd`, when the place does not own it
  bool readable = false;     // `owned` was opened for reading
  Search* search = nullptr;  // the open search whose directory this is
  std::optional<Identity> identity;
  // A directory on the way that is there but could not be opened or read.
  Refusal refusal;

  // Stands on a descriptor that something else keeps.
  void borrow(int from, Search* of_search) {
    borrowed.hold(from);
    fd = from;
    search = of_search;
    identity.reset();
  }

  void enter(Fd next, bool for_reading) {
    owned = std::move(next);
    fd = owned.get();
    borrowed.release();
    readable = for_reading;
    search = nullptr;
    identity.reset();
  }
};

const std::optional<Identity>& place_identity(Place& place);

// What a resolution came to: the directory or the entry found; nothing
// there (no such entry, a file where a directory was wanted, a link that
// leads nowhere); or nothing found where a directory on the way is there
// but could not be opened or read (place->refusal says why).
enum class Resolved : uint8_t { kFound, kAbsent, kRefused };

// Found, else absent or refused by what the place met on its way.
inline Resolved resolution_of(bool found, const Place& place) {
  if (found) return Resolved::kFound;
  return place.refusal.met() ? Resolved::kRefused : Resolved::kAbsent;
}

// Resolves the path's directory components; `text` must be the path's
// directory text (build_directory_text). With `read_last`, the last
// directory is opened for reading (the scan reads it); every other one only
// for lookups.
Resolved resolve_directories(const DirectoryText& text, const host::SearchPath& path,
                             bool read_last, Place* place);

// A handle of the place's directory opened for reading: the one that the
// resolution opened so, else a new one (invalid when it cannot be had, and
// place->refusal says why).
Fd readable_handle(Place* place);

// The entry that `component` names in the place's directory, by the
// resolution rule, read into *record with the stored attributes from
// `source`.
Resolved find_entry(Place* place, std::string_view component, const Wanted& wanted,
                    DirectorySource* source, SearchRecord* record);

// Closes the directories kept from recent resolutions.
void forget_resolved_directories();
// Closes one of them that no resolution stands on; false when there is
// none.
bool give_up_resolved_directory();

}  // namespace vek::posix
