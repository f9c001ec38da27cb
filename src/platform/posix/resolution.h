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
#include "platform/posix/record.h"

namespace vek::posix {

struct Search;
struct DirectoryText;

// A directory as a search path writes it: "/" or "./", then each directory
// component followed by "/" (one that holds a "\" as a found name,
// base/text.h, so that the text reads back as the same components); with
// the number of components and a hash of the text, so that paths are
// compared quickly.
struct DirectoryName {
  std::string text;  // its own; empty while the name is lent (PathReading)
  std::size_t components = 0;
  uint64_t hash = 0;
  // Lent: the first `lent_length` bytes of that text, which stay as they
  // are while the name is lent.
  const DirectoryText* lent_from = nullptr;
  std::size_t lent_length = 0;

  std::string_view view() const;
};

// A search path's directory text with its boundaries: after k components
// the text is ends[k] bytes long and hashes to hashes[k].
struct DirectoryText {
  std::string text;
  std::vector<std::size_t> ends;
  std::vector<uint64_t> hashes;

  // Whether the text begins with the name's components.
  bool begins_with(const DirectoryName& name) const;
  // The name of the first `components` components.
  void leading(std::size_t components, DirectoryName* name) const;
  std::size_t components() const { return ends.size() - 1; }

  // The text of no component, of the root or of the current directory;
  // the first `count` components of the text; one more component.
  void start(bool absolute);
  void keep(std::size_t count);
  void append(std::string_view component);
};

void build_directory_text(const host::SearchPath& path, DirectoryText* text);

// The search paths that DosFindFirst reads, one after another, each taken
// apart with its directory text. A path most often begins with the
// directories of the one before it (the -R walk goes one level down, or
// back up to a sibling): those are taken over, and only what follows them
// is read, so that a path costs in proportion to what is new in it rather
// than to its depth.
//
// It also lends the directory text of each open search its key: the -R
// walk keeps a search open on every level, and their keys are the leading
// parts of the paths that follow, so a deep walk holds one text, not one
// for each level. A name lent is given its own copy only before the text
// that it points into changes under it.
class PathReading {
 public:
  void read(std::string_view pattern);
  // Valid until the next read.
  const host::SearchPath& path() const { return path_; }
  const DirectoryText& text() const { return text_; }

  // The name of the first `components` directories of the latest path,
  // lent until take_back.
  void lend(std::size_t components, DirectoryName* name);
  void take_back(DirectoryName* name);
  // The next path is read from its start (after memory ran out in a
  // reading, which may have left it half done).
  void forget();

 private:
  // Every name lent with more than `length` bytes gets its own copy: the
  // text is about to change after its first `length` bytes.
  void keep_lent(std::size_t length);
  // The text's first `count` components; the other changes to the text
  // only append to it.
  void keep_components(std::size_t count);

  std::string raw_;  // the path, which path_ points into
  host::SearchPath path_;
  std::vector<host::ReadPoint> ends_;  // past each directory component
  DirectoryText text_;
  std::vector<DirectoryName*> lent_;  // by length, the longest last
};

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

// Resolves the path's directory components; `text` must be the path's
// directory text (build_directory_text). With `read_last`, the last
// directory is opened for reading (the scan reads it); every other one only
// for lookups.
bool resolve_directories(const DirectoryText& text, const host::SearchPath& path, bool read_last,
                         Place* place);

// A handle of the place's directory opened for reading: the one that the
// resolution opened so, else a new one.
Fd readable_handle(Place* place);

// The entry that `component` names in the place's directory, by the
// resolution rule, read into *record with the stored attributes from
// `source`. kVanished when it names none.
Outcome find_entry(Place* place, std::string_view component, const Wanted& wanted,
                   DirectorySource* source, SearchRecord* record);

// Closes the directories kept from recent resolutions.
void forget_resolved_directories();
// Closes one of them that no resolution stands on; false when there is
// none.
bool give_up_resolved_directory();

}  // namespace vek::posix
