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

// A found path: how path expansion hands on a path that it found, so that
// the search finds that very entry. Each name that expansion found stands
// between two NUL bytes (kFoundNameMark); there only "/" separates, and
// every other byte, "\", "*" and "?" included, belongs to the name, and a
// last component so written is a name, never a pattern. The rest of the
// path (the directory part as typed, and what a caller appends, such as
// "/*.*") reads as ever. No argument can hold a NUL byte, so nothing that
// a user types reads so.
inline constexpr char kFoundNameMark = '\0';

// Appends a name that expansion found, between its marks.
inline void append_found_name(std::string* path, std::string_view name) {
  path->push_back(kFoundNameMark);
  path->append(name);
  path->push_back(kFoundNameMark);
}

// The last name of a found path, which ends with one; empty for any other
// text.
constexpr std::string_view last_found_name(std::string_view found) {
  if (found.size() < 2 || found.back() != kFoundNameMark) return {};
  std::size_t open = found.find_last_of(kFoundNameMark, found.size() - 2);
  if (open == std::string_view::npos) return {};
  return found.substr(open + 1, found.size() - open - 2);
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
