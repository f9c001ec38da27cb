#include "platform/host_rules.h"

#include <cstring>

#include "base/text.h"

namespace vek::host {
namespace {

// What the encoder puts in a quoted section: the tokenizer's blanks, and
// the characters that would make it take the token as a pattern.
bool needs_section(char c) { return is_token_blank(c) || is_pattern_character(c); }

uint32_t read_le(std::string_view v, std::size_t at, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(v[at + i])) << (8 * i);
  return value;
}

uint64_t read_le64(std::string_view v, std::size_t at) {
  return read_le(v, at, 4) | (static_cast<uint64_t>(read_le(v, at + 4, 4)) << 32);
}

std::optional<uint8_t> parse_hex_attributes(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  uint64_t value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    if (i >= 18) return std::nullopt;  // more than 64 bits
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return static_cast<uint8_t>(value & 0xFF);
}

constexpr uint8_t kStoredAttributeMask = 0x01 | 0x02 | 0x04 | 0x20;
constexpr uint32_t kValidAttributes = 0x1;
constexpr uint32_t kValidCreation = 0x10;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kNtEpochOffset = 116444736000000000ULL;

}  // namespace

SearchPath parse_search_path(std::string_view path) {
  SearchPath result;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    result.on_this_drive = lower(path[0]) == 'c';
    path.remove_prefix(2);
  }
  if (!path.empty() && is_path_separator(path.front())) result.absolute = true;
  if (!path.empty() && is_path_separator(path.back())) result.names_directory = true;
  std::size_t i = 0;
  std::vector<std::string_view> components;
  while (i < path.size()) {
    while (i < path.size() && is_path_separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !is_path_separator(path[i])) ++i;
    if (i > start) components.push_back(path.substr(start, i - start));
  }
  if (!components.empty()) {
    result.last = components.back();
    components.pop_back();
  }
  result.directories = std::move(components);
  return result;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

namespace {

// Iterative matching with one pending star: linear in practice, never
// exponential.
bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool search_name_matches(std::string_view pattern, std::string_view name) {
  // What every listing asks for: a name with a dot matches "*.*", and one
  // without matches it by the ".*" rule.
  if (pattern == "*" || pattern == "*.*") return true;
  if (glob_matches(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob_matches(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

PackedStamp pack_fields(int year, int month, int day, int hour, int minute,
                        int second) {
  if (year < 1980) return {static_cast<uint16_t>((1 << 5) | 1), 0};
  if (year > 2107)
    return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31),
            static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  PackedStamp stamp;
  stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  stamp.time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

PackedStamp pack_stamp(std::time_t seconds) {
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr)
    return seconds < 0 ? pack_fields(1979, 1, 1, 0, 0, 0)
                       : pack_fields(2108, 1, 1, 0, 0, 0);
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  return pack_fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, second);
}

StoredAttributes decode_dos_attributes(std::string_view value) {
  StoredAttributes stored;
  std::size_t nul = value.find('\0');
  std::string_view text = value.substr(0, nul);
  if (auto parsed = parse_hex_attributes(text))
    stored.attributes = static_cast<uint8_t>(*parsed & kStoredAttributeMask);
  if (nul == std::string_view::npos) return stored;

  // The binary layout: two copies of the version at the next even offset,
  // then the version's record at the next multiple of four.
  std::size_t at = nul + 1;
  at += at & 1;
  if (at + 4 > value.size()) return stored;
  uint32_t version = read_le(value, at, 2);
  if (read_le(value, at + 2, 2) != version) return stored;
  at = (at + 4 + 3) & ~static_cast<std::size_t>(3);
  std::size_t creation_at;
  switch (version) {
    case 3: creation_at = at + 28; break;  // after ea_size, size, alloc_size
    case 4: creation_at = at + 16; break;  // after itime
    case 5: creation_at = at + 8; break;
    default: return stored;
  }
  if (at + 8 > value.size()) return stored;
  uint32_t valid = read_le(value, at, 4);
  if (!stored.attributes && (valid & kValidAttributes))
    stored.attributes = static_cast<uint8_t>(read_le(value, at + 4, 4) & kStoredAttributeMask);
  if ((valid & kValidCreation) && creation_at + 8 <= value.size()) {
    uint64_t nt = read_le64(value, creation_at);
    if (nt >= kNtEpochOffset)
      stored.creation = static_cast<std::time_t>((nt - kNtEpochOffset) / 10000000ULL);
  }
  return stored;
}

void append_encoded_argument(std::string* text, std::string_view argument) {
  bool plain = !argument.empty();
  for (char c : argument)
    if (is_token_blank(c) || is_quote(c)) plain = false;
  if (plain) {
    text->append(argument);
    return;
  }
  if (argument.empty()) {
    text->append("''");
    return;
  }
  // Quote characters go out escaped; whitespace and wildcard characters in
  // single-quoted sections, which also take the run of backslashes before
  // them (a backslash outside a section must never meet an opening quote).
  std::size_t i = 0;
  while (i < argument.size()) {
    char c = argument[i];
    if (is_quote(c)) {
      text->push_back('\\');
      text->push_back(c);
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < argument.size() && argument[run_end] == '\\') ++run_end;
    if (run_end < argument.size() && needs_section(argument[run_end])) {
      text->push_back('\'');
      text->append(argument.substr(i, run_end - i));
      i = run_end;
      while (i < argument.size() && needs_section(argument[i])) text->push_back(argument[i++]);
      text->push_back('\'');
      continue;
    }
    if (run_end > i) {
      text->append(argument.substr(i, run_end - i));
      i = run_end;
      continue;
    }
    text->push_back(c);
    ++i;
  }
}

std::string encode_argument_text(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    append_encoded_argument(&text, argv[i]);
  }
  return text;
}

}  // namespace vek::host
