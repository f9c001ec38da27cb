// Path resolution on Windows (resolution.h): the steps of the resolution
// rule over locations, the hint of the open searches (search.h) first.
#include "platform/win32/resolution.h"

#include <windows.h>

#include <optional>

#include "base/text.h"
#include "platform/common/name_matching.h"
#include "platform/common/resolution_rule.h"
#include "platform/win32/drives.h"
#include "platform/win32/search.h"

namespace vek::win32 {
namespace {

using host::Reached;

// How a component is reached here, by the shared resolution rule: the
// latest result of an open search on the directory reached so far (the same
// text, else one that folds equal to it), whose name and directory are then
// taken; else the name itself, which the system looks up when the path is
// handed to it (exactly, or without regard to case by its own rule: the
// rule's last step is the system's). "." stays and ".." steps out of a
// directory that is there.
class StepReach {
 public:
  explicit StepReach(Location* at) : at_(at) {}

  Reached hinted(std::string_view component) {
    const Search* hinted = nullptr;
    for (const auto& search : open_searches().slots()) {
      if (!search || search->directory.depth() != at_->depth() ||
          !host::hints_at(search->latest, component))
        continue;
      if (search->directory.text() == at_->text()) {
        hinted = search.get();
        break;
      }
      if (hinted == nullptr && host::equal_folded(search->directory.text(), at_->text()))
        hinted = search.get();
    }
    if (hinted == nullptr) return Reached::kNone;
    *at_ = hinted->directory;
    at_->push(hinted->latest);
    return Reached::kEntry;
  }

  Reached exact(std::string_view component) {
    if (component == ".") return Reached::kEntry;
    if (component == "..") {
      if (!at_->at_root() && !is_directory(*at_)) return Reached::kFailed;
      at_->pop();
      return Reached::kEntry;
    }
    at_->push(component);
    return Reached::kEntry;
  }

  Reached first_folded(std::string_view) { return Reached::kNone; }

 private:
  Location* at_;
};

// Where the path starts: a drive's root or current directory, or the
// current directory's.
std::optional<Location> starting_location(std::string_view pattern, const host::SearchPath& path) {
  if (begins_with_drive(pattern)) {
    if (!drive_exists(pattern[0])) return std::nullopt;
    if (path.absolute) return Location::drive_root(pattern[0]);
    return current_location_on(pattern[0]);
  }
  std::optional<Location> current = current_location();
  if (current && path.absolute) return current->root();
  return current;
}

}  // namespace

bool is_directory(const Location& location) {
  DWORD attributes = GetFileAttributesW(location.system_path().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool resolve_directories(std::string_view pattern, const host::SearchPath& path, Location* out) {
  std::optional<Location> at = starting_location(pattern, path);
  if (!at) return false;
  StepReach reach(&*at);
  for (std::string_view component : path.directories)
    if (!host::resolve_component(reach, component)) return false;
  *out = std::move(*at);
  return true;
}

void step_to_entry(std::string_view component, Location* at) {
  StepReach reach(at);
  host::resolve_component(reach, component);
}

}  // namespace vek::win32
