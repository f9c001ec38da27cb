// The text rules that more than one floor of vek applies, each written
// once: lower-casing, the path separators and the drive designator, the
// tokenizer's blanks and quotes, and the two sets of wildcard characters.
// The platform's argument encoder must stay the exact inverse of the
// command-line tokenizer, so both read their blanks, quotes and pattern
// characters from here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek {

// A-Z to a-z; every other byte, those above 0x7F included, as it is.
constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline void lower_case(std::string* text) {
  for (char& c : *text) c = lower(c);
}

// "\" and "/" both separate the components of a path.
inline constexpr std::string_view kPathSeparators = "/\\";

// "." and "..": every directory's entries for itself and its parent. They
// resolve as themselves, are never hidden, and are never walked into.
inline bool is_dot_name(std::string_view name) { return name == "." || name == ".."; }

constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// A drive designator is a letter and a colon, the first two bytes of a path
// ("c:", "C:\\x"). Only there does a colon separate: anywhere else it is a
// byte of a name, as names on the host may hold colons ("ab:cd",
// "backup-12:30.tar").
constexpr bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool begins_with_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0]);
}
// The path is a drive designator and nothing more.
constexpr bool is_bare_drive(std::string_view path) {
  return path.size() == 2 && begins_with_drive(path);
}

// How long the directory part of an operand or a pattern is: up to and
// including its last separator, else its leading drive designator; 0 when
// it has neither.
constexpr std::size_t directory_part_length(std::string_view path) {
  std::size_t last = path.find_last_of(kPathSeparators);
  if (last != std::string_view::npos) return last + 1;
  return begins_with_drive(path) ? 2 : 0;
}

// What separates the tokens of the argument text: space, tab, CR and LF.
constexpr bool is_token_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters that open a quoted section of a token.
constexpr bool is_quote(char c) { return c == '"' || c == '\''; }

// The wildcards of a file search: "*" any run, "?" any one character.
inline constexpr std::string_view kSearchWildcards = "*?";
// What makes a token a pattern for path expansion: the search's wildcards
// and "[", which opens a set.
inline constexpr std::string_view kPatternCharacters = "*?[";

constexpr bool is_pattern_character(char c) {
  return kPatternCharacters.find(c) != std::string_view::npos;
}
constexpr bool has_search_wildcard(std::string_view text) {
  return text.find_first_of(kSearchWildcards) != std::string_view::npos;
}
constexpr bool has_pattern_character(std::string_view text) {
  return text.find_first_of(kPatternCharacters) != std::string_view::npos;
}

}  // namespace vek
