// The search paths that DosFindFirst reads, as text: each path taken apart
// (platform/common/search_path.h) with the text of its directory
// components, which the resolution (resolution.h), the table of open
// searches (search.h) and the parking of handles (parking.h) compare and
// keep, quickly and without a copy for each level of a deep walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/search_path.h"

namespace vek::posix {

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

}  // namespace vek::posix
