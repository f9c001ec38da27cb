// Locations: roots, components, and the long-path form (see location.h).
#include "platform/win32/location.h"

#include "base/text.h"
#include "platform/win32/text.h"

namespace vek::win32 {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The text up to the next separator, which it steps over.
std::string_view next_part(std::string_view* rest) {
  std::size_t end = 0;
  while (end < rest->size() && !is_separator((*rest)[end])) ++end;
  std::string_view part = rest->substr(0, end);
  rest->remove_prefix(end < rest->size() ? end + 1 : end);
  return part;
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

}  // namespace

Location Location::drive_root(char letter) {
  Location location;
  location.text_ = {upper(letter), ':', '\\'};
  location.root_size_ = 3;
  return location;
}

std::optional<Location> Location::from_full_path(std::string_view path) {
  Location location;
  bool share = false;
  if (path.starts_with("\\\\?\\")) {
    path.remove_prefix(4);
    if (starts_with_folded(path, "UNC\\")) {
      path.remove_prefix(4);
      share = true;
    }
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    path.remove_prefix(2);
    share = true;
  }
  if (share) {
    std::string_view server = next_part(&path);
    std::string_view name = next_part(&path);
    if (server.empty() || name.empty() || server == "." || server == "?") return std::nullopt;
    location.text_.assign("\\\\").append(server).append("\\").append(name).append("\\");
  } else {
    if (!begins_with_drive(path)) return std::nullopt;
    if (path.size() > 2 && !is_separator(path[2])) return std::nullopt;  // "C:dir" is relative
    location = drive_root(path[0]);
    path.remove_prefix(path.size() > 2 ? 3 : 2);
  }
  location.root_size_ = location.text_.size();
  while (!path.empty()) {
    std::string_view part = next_part(&path);
    if (!part.empty()) location.push(part);
  }
  return location;
}

Location Location::root() const {
  Location root;
  root.text_.assign(text_, 0, root_size_);
  root.root_size_ = root_size_;
  return root;
}

uint16_t Location::drive_number() const {
  return on_share() ? 0 : static_cast<uint16_t>(text_[0] - 'A' + 1);
}

void Location::push(std::string_view component) {
  if (depth_ > 0) text_.push_back('\\');
  text_.append(component);
  ++depth_;
}

void Location::pop() {
  if (depth_ == 0) return;
  std::size_t cut = depth_ == 1 ? root_size_ : text_.rfind('\\');
  text_.resize(cut);
  --depth_;
}

std::wstring Location::system_path() const {
  std::wstring path;
  if (on_share()) {
    path.assign(L"\\\\?\\UNC\\");
    append_utf16(std::string_view(text_).substr(2), &path);
  } else {
    path.assign(L"\\\\?\\");
    append_utf16(text_, &path);
  }
  return path;
}

std::wstring Location::system_path(std::string_view name) const {
  std::wstring path = system_path();
  if (depth_ > 0) path.push_back(L'\\');
  append_utf16(name, &path);
  return path;
}

}  // namespace vek::win32
