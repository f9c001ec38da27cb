// How a search path resolves on Windows, up to the directory that the
// search reads (or that holds the entry it looks for):
// - A leading drive designator (a letter and a colon, the first two bytes)
//   names that drive, when the system has it (else the search finds
//   nothing); "X:" followed by a relative path is relative to that drive's
//   current directory. Without one, the path is on the current drive (or
//   share), and a path that begins with a separator starts at its root. A
//   colon anywhere else is a byte of a name, which the system is given as
//   it stands (and which no name on a Windows volume holds).
// - "." stays; ".." steps out of the directory reached so far, which must
//   be a directory (checked first, as Linux checks it by opening it); at a
//   root it stays there. The system never sees either, so "a\.." fails
//   when "a" is a file or missing, as on Linux.
// - Every other component goes to the system, which looks names up without
//   regard to case (and knows short names). Before that, the hint rule of
//   platform/common/resolution_rule.h: when an open search on the directory
//   reached so far (the same text, else one that folds equal to it) has as
//   its latest result a name that folds equal to the component, that name
//   and that search's directory are taken. In a directory that tells names
//   apart by case (a case-sensitive directory, a Linux directory under
//   Wine), the -R walk's lower-cased paths thus lead back to the very
//   entries it found.
#pragma once

// windows.h first, as everywhere in this layer: it makes SearchPath a
// macro, which then renames the struct where it is defined as where it is
// used.
#include <windows.h>

#include <string_view>

#include "platform/common/search_path.h"
#include "platform/win32/location.h"

namespace vek::win32 {

// Whether the location is a directory that is there.
bool is_directory(const Location& location);

// The location of the path's directory components (`pattern` is the path
// that `path` was read from); false when they lead nowhere.
bool resolve_directories(std::string_view pattern, const host::SearchPath& path, Location* out);

// Steps from the directory `at` to the entry that `component` names, by
// the resolution rule: the hinted entry, else the component itself, for
// the system to look up. "." and ".." are not stepped here.
void step_to_entry(std::string_view component, Location* at);

}  // namespace vek::win32
