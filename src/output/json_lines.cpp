// The -j listing: each entry as one JSON object on a line (JSON Lines),
// made when it is printed from the entry, its facts (table.h) and the
// group's directory, and written as stored, a bare line feed at its end on
// every host. The members, in this order, every one in every object:
//
//   path        the entry as a path that the host's tools find: the
//               directory's path (or a file operand's directory part) and
//               the name, each component as the disk has it
//   name        the name as found
//   group       the directory listed, spelled as path is; null for the
//               group of file operands
//   type        file, directory, symlink, device, fifo or socket
//   target      a symbolic link's target, else null (also for a link whose
//               target could not be read)
//   size        bytes, as the long line shows them (a directory 0); null
//               for a device
//   blocks      the 1024-byte blocks that -s shows; 0 for a device, null
//               for a directory
//   readonly, hidden, system, archive
//               the attributes that the listing used, as booleans
//   attributes  the long line's six letters
//   modified, accessed, created
//               RFC 3339 in the listing's zone, nine fractional digits,
//               null where the volume keeps no such stamp
//   path_bytes, target_bytes
//               base64 of path's (target's) bytes when they are not all
//               UTF-8 (each bad byte is U+FFFD in the strings), else null
#include <cstring>
#include <string>
#include <utility>

#include "base/calendar.h"
#include "base/records.h"
#include "base/text.h"
#include "output/output.h"
#include "table/table.h"

namespace vek {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The most that each writer below writes: a JSON string 6 bytes a byte of
// text (\u00xx) and its quotes; base64 4 for every 3 and the padding; a
// date and time with a year of 19 digits.
constexpr std::size_t json_string_room(std::size_t size) { return 6 * size + 2; }
constexpr std::size_t base64_room(std::size_t size) { return (size + 2) / 3 * 4; }
constexpr std::size_t kStampRoom = 64;

// Bytes that stand for themselves in a JSON string: printable ASCII but the
// quote and the backslash.
constexpr bool is_plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int i = 0; i < 256; ++i) plain[i] = is_plain(static_cast<unsigned char>(i));
  }
};
constexpr PlainBytes kPlain;

// "00" to "99".
struct DigitPairs {
  char pairs[200];
  constexpr DigitPairs() : pairs() {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

bool needs_escape(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

// Inlined, so that a literal's copy is a few moves, not a call.
[[gnu::always_inline]] inline char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_escape(char* at, char32_t code) {
  char short_form = 0;
  switch (code) {
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    case '\n': short_form = 'n'; break;
    case '\t': short_form = 't'; break;
    case '\r': short_form = 'r'; break;
    case '\b': short_form = 'b'; break;
    case '\f': short_form = 'f'; break;
    default: break;
  }
  *at++ = '\\';
  if (short_form != 0) {
    *at++ = short_form;
    return at;
  }
  *at++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHexDigits[(code >> shift) & 0xF];
  return at;
}

// The characters of a JSON string, without its quotes, at `at`
// (json_string_room(text.size()) bytes of room); *valid is cleared when the
// text is not all UTF-8.
char* put_json_chars(char* at, std::string_view text, bool* valid) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    auto byte = static_cast<unsigned char>(*p);
    if (kPlain.plain[byte]) {
      *at++ = *p++;
      continue;
    }
    if (byte < 0x80) {
      at = put_escape(at, byte);
      ++p;
      continue;
    }
    Utf8Character c = decode_character(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (c.length == 0) {
      at = put_text(at, "\xEF\xBF\xBD");  // U+FFFD
      *valid = false;
      ++p;
      continue;
    }
    if (needs_escape(c.code)) at = put_escape(at, c.code);
    else at = put_text(at, std::string_view(p, static_cast<std::size_t>(c.length)));
    p += c.length;
  }
  return at;
}

char* put_json_string(char* at, std::string_view text, bool* valid) {
  *at++ = '"';
  at = put_json_chars(at, text, valid);
  *at++ = '"';
  return at;
}

char* put_base64(char* at, std::string_view bytes) {
  auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) *at++ = kBase64[(group >> shift) & 0x3F];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return at;
  uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  *at++ = kBase64[(group >> 18) & 0x3F];
  *at++ = kBase64[(group >> 12) & 0x3F];
  *at++ = rest == 2 ? kBase64[(group >> 6) & 0x3F] : '=';
  *at++ = '=';
  return at;
}

char* put_number(char* at, uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return put_text(at, std::string_view(first, static_cast<std::size_t>(end - first)));
}

// `value` in exactly `width` digits, zero-filled.
char* put_digits(char* at, uint32_t value, int width) {
  int i = width;
  for (; i >= 2; i -= 2) {
    std::memcpy(at + i - 2, &kDigitPairs.pairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (i == 1) at[0] = static_cast<char>('0' + value % 10);
  return at + width;
}

// Two digits of a value below 100.
char* put_pair(char* at, uint32_t value) {
  std::memcpy(at, &kDigitPairs.pairs[2 * value], 2);
  return at + 2;
}

// The date of a day, "YYYY-MM-DD" (a year outside 0000-9999 with its sign
// and all its digits), into `at`; returns the end.
char* put_date(char* at, int64_t days) {
  CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) {
    *at++ = date.year < 0 ? '-' : '+';
    uint64_t magnitude =
        date.year < 0 ? 0 - static_cast<uint64_t>(date.year) : static_cast<uint64_t>(date.year);
    for (uint64_t width = 1000; magnitude < width; width /= 10) *at++ = '0';
    at = put_number(at, magnitude);
  } else {
    at = put_pair(at, static_cast<uint32_t>(date.year) / 100);
    at = put_pair(at, static_cast<uint32_t>(date.year) % 100);
  }
  *at++ = '-';
  at = put_pair(at, static_cast<uint32_t>(date.month));
  *at++ = '-';
  return put_pair(at, static_cast<uint32_t>(date.day));
}

// The date text of the latest day asked, one for each stamp of a line
// (`cache`, 0 to 2; 3 for any other caller): a tree's files often share
// their days.
char* put_day(char* at, int64_t days, int cache) {
  struct Known {
    int64_t days = 0;
    char text[32] = {};
    std::size_t size = 0;
  };
  static Known known[4];
  Known& slot = known[cache & 3];
  if (slot.size == 0 || days != slot.days) {
    slot.days = days;
    slot.size = static_cast<std::size_t>(put_date(slot.text, days) - slot.text);
  }
  std::memcpy(at, slot.text, slot.size);
  return at + slot.size;
}

char* put_rfc3339(char* at, const ExactStamp& stamp, int32_t offset_seconds, int cache) {
  constexpr int64_t kDay = 86400;
  int32_t offset_minutes = offset_seconds / 60;  // toward zero
  int64_t local = stamp.seconds;
  // Far beyond any stamp a volume keeps: the sum stays within 64 bits.
  if (local < INT64_MAX - kDay && local > INT64_MIN + kDay) local += int64_t{offset_minutes} * 60;
  // Stamps after 1970 divide unsigned, at less cost.
  int64_t days = local >= 0 ? static_cast<int64_t>(static_cast<uint64_t>(local) / kDay)
                            : floor_divide(local, kDay);
  auto second_of_day = static_cast<uint32_t>(local - days * kDay);
  at = put_day(at, days, cache);
  *at++ = 'T';
  at = put_pair(at, second_of_day / 3600);
  *at++ = ':';
  at = put_pair(at, second_of_day / 60 % 60);
  *at++ = ':';
  at = put_pair(at, second_of_day % 60);
  *at++ = '.';
  at = put_digits(at, stamp.nanoseconds % 1000000000u, 9);
  *at++ = offset_minutes < 0 ? '-' : '+';
  auto magnitude = static_cast<uint32_t>(offset_minutes < 0 ? -offset_minutes : offset_minutes);
  at = put_pair(at, magnitude / 60 % 100);
  *at++ = ':';
  return put_pair(at, magnitude % 60);
}

const char* type_of(uint16_t attributes) {
  if (attributes & kAttrLink) return "symlink";
  if (attributes & kAttrDirectory) return "directory";
  if (attributes & kAttrDevice) return "device";
  if (attributes & kAttrFifo) return "fifo";
  if (attributes & kAttrSocket) return "socket";
  return "file";
}

[[gnu::always_inline]] inline char* put_boolean(char* at, std::string_view member, bool value) {
  at = put_text(at, member);
  return put_text(at, value ? "true" : "false");
}

[[gnu::always_inline]] inline char* put_stamp(char* at, std::string_view member,
                                              const std::optional<ExactStamp>& stamp, int cache) {
  at = put_text(at, member);
  if (!stamp) return put_text(at, "null");
  *at++ = '"';
  at = put_rfc3339(at, *stamp, utc_offset_at(stamp->seconds), cache);
  *at++ = '"';
  return at;
}

// A member that holds the bytes in base64 when they are not all UTF-8, else
// null.
[[gnu::always_inline]] inline char* put_bytes_member(char* at, std::string_view member,
                                                     std::string_view bytes, bool valid) {
  at = put_text(at, member);
  if (valid) return put_text(at, "null");
  *at++ = '"';
  at = put_base64(at, bytes);
  *at++ = '"';
  return at;
}

// The directory part of an entry's path: a file operand's spelled
// directory part, or the group's directory and the host's separator (none
// after a root, or after a drive designator alone), as append_path_component
// joins them.
std::string_view directory_part(const EntryFacts& facts, std::string* joined) {
  if (!listing.group_listed) return facts.directory;
  joined->assign(listing.group_path);
  append_path_component(joined, "");
  return *joined;
}

// The directory part of the paths of a directory's group, escaped once for
// the whole group, and the group's own path likewise.
struct EscapedGroup {
  std::string group;  // listing.group_path, when these were made
  std::string directory;
  std::string escaped_directory;
  std::string escaped_group;
  bool valid = true;  // the group's path is all UTF-8
};

const EscapedGroup& escaped_group() {
  static EscapedGroup kept;
  static bool known = false;
  if (known && kept.group == listing.group_path) return kept;
  known = true;
  kept.group = listing.group_path;
  directory_part(EntryFacts{}, &kept.directory);
  kept.valid = true;
  for (auto [text, escaped] : {std::pair{&kept.directory, &kept.escaped_directory},
                               std::pair{&kept.group, &kept.escaped_group}}) {
    escaped->resize(json_string_room(text->size()));
    char* end = put_json_chars(escaped->data(), *text, &kept.valid);
    escaped->resize(static_cast<std::size_t>(end - escaped->data()));
  }
  return kept;
}

// Appends what a writer writes in at most `room` bytes.
template <typename Writer>
void append_written(std::string* out, std::size_t room, Writer write) {
  std::size_t used = out->size();
  out->resize(used + room);
  char* end = write(out->data() + used);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

}  // namespace

void append_path_component(std::string* path, std::string_view name) {
  HostPathStyle style = host_path_style();
  bool bare_drive = style.drive_letters && is_bare_drive(*path);
  if (!path->empty() && path->back() != style.separator && !bare_drive)
    path->push_back(style.separator);
  path->append(name);
}

bool append_json_string(std::string* out, std::string_view text) {
  bool valid = true;
  append_written(out, json_string_room(text.size()),
                 [&](char* at) { return put_json_string(at, text, &valid); });
  return valid;
}

void append_base64(std::string* out, std::string_view bytes) {
  append_written(out, base64_room(bytes.size()), [&](char* at) { return put_base64(at, bytes); });
}

void append_rfc3339(std::string* out, const ExactStamp& stamp, int32_t offset_seconds) {
  append_written(out, kStampRoom,
                 [&](char* at) { return put_rfc3339(at, stamp, offset_seconds, 3); });
}

void print_json_line(const FileEntry& entry) {
  // Reused from one line to the next: a listing allocates nothing per line
  // once they have grown. The line is written in place, in room enough for
  // the longest that these texts can make.
  static std::string line;
  static std::string path;  // only for path_bytes
  EntryFacts facts = entry_facts(entry);
  const EscapedGroup* group = listing.group_listed ? &escaped_group() : nullptr;
  std::size_t directory_size = group ? group->escaped_directory.size() + group->escaped_group.size()
                                     : json_string_room(facts.directory.size());
  std::size_t room =
      512 + directory_size + 2 * json_string_room(facts.name.size()) +
      json_string_room(facts.target.size()) + base64_room(facts.target.size()) +
      base64_room(facts.directory.size() + listing.group_path.size() + 1 + facts.name.size()) +
      3 * kStampRoom;
  if (line.size() < room) line.resize(room);
  char* at = line.data();

  // The path: the directory part (escaped once for a directory's group),
  // then the name, escaped once here and copied for "name".
  bool path_valid = true;
  at = put_text(at, "{\"path\":\"");
  if (group) {
    at = put_text(at, group->escaped_directory);
    path_valid = group->valid;
  } else {
    at = put_json_chars(at, facts.directory, &path_valid);
  }
  char* name_at = at;
  at = put_json_chars(at, facts.name, &path_valid);
  std::string_view escaped_name(name_at, static_cast<std::size_t>(at - name_at));
  at = put_text(at, "\",\"name\":\"");
  std::memmove(at, escaped_name.data(), escaped_name.size());
  at += escaped_name.size();
  at = put_text(at, "\",\"group\":");
  if (group) {
    *at++ = '"';
    at = put_text(at, group->escaped_group);
    *at++ = '"';
  } else {
    at = put_text(at, "null");
  }
  at = put_text(at, ",\"type\":\"");
  at = put_text(at, type_of(facts.attributes));
  // No link has an empty target: empty is one that could not be read.
  bool target_valid = true;
  at = put_text(at, "\",\"target\":");
  if (!facts.target.empty()) at = put_json_string(at, facts.target, &target_valid);
  else at = put_text(at, "null");

  bool directory = (entry.attributes & kAttrDirectory) != 0;
  bool device = (entry.attributes & kAttrDevice) != 0;
  at = put_text(at, ",\"size\":");
  at = device ? put_text(at, "null") : put_number(at, entry.size);
  at = put_text(at, ",\"blocks\":");
  at = directory ? put_text(at, "null") : put_number(at, device ? 0 : block_count(entry.size));
  at = put_boolean(at, ",\"readonly\":", entry.attributes & kAttrReadOnly);
  at = put_boolean(at, ",\"hidden\":", entry.attributes & kAttrHidden);
  at = put_boolean(at, ",\"system\":", entry.attributes & kAttrSystem);
  at = put_boolean(at, ",\"archive\":", entry.attributes & kAttrArchive);
  at = put_text(at, ",\"attributes\":\"");
  for (int i = 0; i < 6; ++i) *at++ = attribute_letter(entry.attributes, i);
  *at++ = '"';
  at = put_stamp(at, ",\"modified\":", facts.modified, 0);
  at = put_stamp(at, ",\"accessed\":", facts.accessed, 1);
  at = put_stamp(at, ",\"created\":", facts.created, 2);
  if (path_valid) {
    at = put_text(at, ",\"path_bytes\":null");
  } else {
    std::string_view directory_text = directory_part(facts, &path);  // perhaps `path` itself
    if (directory_text.data() != path.data()) path.assign(directory_text);
    path.append(facts.name);
    at = put_bytes_member(at, ",\"path_bytes\":", path, false);
  }
  at = put_bytes_member(at, ",\"target_bytes\":", facts.target, target_valid);
  at = put_text(at, "}\n");
  out_write_raw(std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
}

}  // namespace vek
