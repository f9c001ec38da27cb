// The rule by which one component of a search path names an entry of a
// directory, written once for every implementation of the platform layer:
//
// - "." and ".." name themselves.
// - Otherwise, when an open search on this directory has just returned an
//   entry whose name folds equal to the component (the hint), that entry. A
//   path that the -R walk built from a found name, lower-cased, then leads
//   back to that very entry even where the host keeps names that differ
//   only in case (and one of them is the lower-cased one). When that entry
//   is gone (removed since the search returned it), the component names
//   nothing: no other entry, a twin that differs from it only in case,
//   stands in for it.
// - Otherwise the entry of exactly that name.
// - Otherwise the first entry, in directory order, whose name folds equal to
//   the component.
//
// Each implementation reaches the entries of a directory in its own way
// (by its nodes in memory, by calls relative to a directory handle) and
// passes that in; the order of the steps is decided here alone.
#pragma once

#include <concepts>
#include <string_view>

#include "platform/common/name_matching.h"

namespace vek::host {

// What one way of reaching an entry came to.
enum class Reached {
  kEntry,   // this is the entry: the rule ends with it
  kNone,    // no entry this way: the rule goes on to its next step
  kFailed,  // the component leads nowhere: the rule ends without an entry
};

// Whether the latest result of an open search hints at the component.
inline bool hints_at(std::string_view latest, std::string_view component) {
  return !latest.empty() && !is_dot_name(latest) && equal_folded(latest, component);
}

// How an implementation reaches the entries of one directory: by the hint
// of an open search on it (using hints_at), by exactly the name (also for
// "." and ".."), and as the first entry in directory order whose name folds
// equal to the component (equal_folded).
template <typename T>
concept EntryReach = requires(T& reach, std::string_view component) {
  { reach.hinted(component) } -> std::same_as<Reached>;
  { reach.exact(component) } -> std::same_as<Reached>;
  { reach.first_folded(component) } -> std::same_as<Reached>;
};

// True when the component names an entry; `reach` then holds it.
template <EntryReach Reach>
bool resolve_component(Reach& reach, std::string_view component) {
  if (is_dot_name(component)) return reach.exact(component) == Reached::kEntry;
  Reached reached = reach.hinted(component);
  if (reached == Reached::kNone) reached = reach.exact(component);
  if (reached == Reached::kNone) reached = reach.first_folded(component);
  return reached == Reached::kEntry;
}

}  // namespace vek::host
