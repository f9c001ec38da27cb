// Where a path leads, as text: a root (a drive's, "C:\", or a share's,
// "\\server\share\") and the components below it. The search layer resolves
// every path to one of these itself, so that "." and ".." mean what they
// mean on Linux: ".." steps out of a directory that exists (the layer checks
// it before stepping), "." stays, and neither is ever handed to the system.
// What goes to the system is the long-path form ("\\?\C:\...",
// "\\?\UNC\server\share\..."), which the system takes as it stands: no
// length limit, no separator or dot rewriting, no trailing dots or blanks
// cut off a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::win32 {

class Location {
 public:
  // The root of a drive, 'A' .. 'Z' (either case).
  static Location drive_root(char letter);
  // A full path as the system gives it: "C:\dir", "\\?\C:\dir",
  // "\\server\share\dir" or "\\?\UNC\server\share\dir", "\" or "/" between
  // components. Nothing for any other form (a relative path, a device
  // path such as "\\.\pipe\x", a share without its name).
  static std::optional<Location> from_full_path(std::string_view path);

  // The text: the root ("C:\", "\\server\share\") and the components
  // joined by "\" ("C:\home\ann", "\\server\share\dir").
  const std::string& text() const { return text_; }
  Location root() const;
  std::size_t depth() const { return depth_; }
  bool at_root() const { return depth_ == 0; }
  bool on_share() const { return text_.size() > 1 && text_[0] == '\\'; }
  // 1 = A .. 26 = Z; 0 on a share.
  uint16_t drive_number() const;
  // The components, joined by "\"; empty at the root.
  std::string_view below_root() const { return std::string_view(text_).substr(root_size_); }

  void push(std::string_view component);
  // To the parent; at the root, stays there.
  void pop();

  // The long-path form of the text, and of a name inside it (of "*" for a
  // scan).
  std::wstring system_path() const;
  std::wstring system_path(std::string_view name) const;

  bool operator==(const Location&) const = default;

 private:
  std::string text_;
  std::size_t root_size_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace vek::win32
