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

#include "base/calendar.h"
#include "base/records.h"
#include "base/text.h"
#include "output/output.h"
#include "table/table.h"

namespace vek {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that stand for themselves in a JSON string: printable ASCII but the
// quote and the backslash.
constexpr bool is_plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

void append_escape(std::string* out, char32_t code) {
  switch (code) {
    case '"': out->append("\\\""); return;
    case '\\': out->append("\\\\"); return;
    case '\n': out->append("\\n"); return;
    case '\t': out->append("\\t"); return;
    case '\r': out->append("\\r"); return;
    case '\b': out->append("\\b"); return;
    case '\f': out->append("\\f"); return;
    default: break;
  }
  char escape[6] = {'\\',
                    'u',
                    kHexDigits[(code >> 12) & 0xF],
                    kHexDigits[(code >> 8) & 0xF],
                    kHexDigits[(code >> 4) & 0xF],
                    kHexDigits[code & 0xF]};
  out->append(escape, sizeof escape);
}

bool needs_escape(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

void append_number(std::string* out, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out->push_back(digits[--n]);
}

// `value` in at least `width` digits, zero-filled.
void append_padded(std::string* out, uint64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out->push_back('0');
  while (n > 0) out->push_back(digits[--n]);
}

const char* type_of(uint16_t attributes) {
  if (attributes & kAttrLink) return "symlink";
  if (attributes & kAttrDirectory) return "directory";
  if (attributes & kAttrDevice) return "device";
  if (attributes & kAttrFifo) return "fifo";
  if (attributes & kAttrSocket) return "socket";
  return "file";
}

void append_key(std::string* out, const char* key) {
  out->push_back(',');
  out->push_back('"');
  out->append(key);
  out->append("\":");
}

void append_boolean(std::string* out, const char* key, bool value) {
  append_key(out, key);
  out->append(value ? "true" : "false");
}

void append_stamp(std::string* out, const char* key, const std::optional<ExactStamp>& stamp) {
  append_key(out, key);
  if (!stamp) {
    out->append("null");
    return;
  }
  out->push_back('"');
  append_rfc3339(out, *stamp, utc_offset_at(stamp->seconds));
  out->push_back('"');
}

// The path of an entry: a file operand's spelled directory part and the
// name, or the group's directory joined with the name.
void compose_path(std::string* path, const EntryFacts& facts) {
  if (!listing.group_listed) {
    path->assign(facts.directory);
    path->append(facts.name);
    return;
  }
  path->assign(listing.group_path);
  append_path_component(path, facts.name);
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
  out->push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && is_plain(static_cast<unsigned char>(text[run]))) ++run;
    out->append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      append_escape(out, byte);
      ++i;
      continue;
    }
    Utf8Character c = decode_character(text.substr(i));
    if (c.length == 0) {
      out->append(kReplacement);
      valid = false;
      ++i;
      continue;
    }
    if (needs_escape(c.code)) append_escape(out, c.code);
    else out->append(text.substr(i, static_cast<std::size_t>(c.length)));
    i += static_cast<std::size_t>(c.length);
  }
  out->push_back('"');
  return valid;
}

void append_base64(std::string* out, std::string_view bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out->push_back(kAlphabet[(group >> shift) & 0x3F]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out->push_back(kAlphabet[(group >> 18) & 0x3F]);
  out->push_back(kAlphabet[(group >> 12) & 0x3F]);
  out->push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
  out->push_back('=');
}

void append_rfc3339(std::string* out, const ExactStamp& stamp, int32_t offset_seconds) {
  constexpr int64_t kDay = 86400;
  int32_t offset_minutes = offset_seconds / 60;  // toward zero
  // Far beyond any stamp a volume keeps: the sum stays within 64 bits.
  int64_t local = stamp.seconds;
  if (local < INT64_MAX - 86400 && local > INT64_MIN + 86400) local += int64_t{offset_minutes} * 60;
  int64_t days = floor_divide(local, kDay);
  int64_t second_of_day = local - days * kDay;
  CivilDate date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) {
    out->push_back(date.year < 0 ? '-' : '+');
    append_padded(out, static_cast<uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  } else {
    append_padded(out, static_cast<uint64_t>(date.year), 4);
  }
  out->push_back('-');
  append_padded(out, static_cast<uint64_t>(date.month), 2);
  out->push_back('-');
  append_padded(out, static_cast<uint64_t>(date.day), 2);
  out->push_back('T');
  append_padded(out, static_cast<uint64_t>(second_of_day / 3600), 2);
  out->push_back(':');
  append_padded(out, static_cast<uint64_t>(second_of_day / 60 % 60), 2);
  out->push_back(':');
  append_padded(out, static_cast<uint64_t>(second_of_day % 60), 2);
  out->push_back('.');
  append_padded(out, stamp.nanoseconds % 1000000000u, 9);
  out->push_back(offset_minutes < 0 ? '-' : '+');
  int32_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  append_padded(out, static_cast<uint64_t>(magnitude / 60), 2);
  out->push_back(':');
  append_padded(out, static_cast<uint64_t>(magnitude % 60), 2);
}

void print_json_line(const FileEntry& entry) {
  // Reused from one line to the next: a listing allocates nothing per line
  // once they have grown.
  static std::string line;
  static std::string path;
  EntryFacts facts = entry_facts(entry);
  compose_path(&path, facts);
  line.assign("{\"path\":");
  bool path_valid = append_json_string(&line, path);
  line.append(",\"name\":");
  append_json_string(&line, facts.name);
  append_key(&line, "group");
  if (listing.group_listed) append_json_string(&line, listing.group_path);
  else line.append("null");
  append_key(&line, "type");
  line.push_back('"');
  line.append(type_of(facts.attributes));
  line.push_back('"');
  // No link has an empty target: empty is one that could not be read.
  append_key(&line, "target");
  bool target_valid = true;
  if (!facts.target.empty()) target_valid = append_json_string(&line, facts.target);
  else line.append("null");

  bool directory = (entry.attributes & kAttrDirectory) != 0;
  bool device = (entry.attributes & kAttrDevice) != 0;
  append_key(&line, "size");
  if (device) line.append("null");
  else append_number(&line, entry.size);
  append_key(&line, "blocks");
  if (directory) line.append("null");
  else append_number(&line, device ? 0 : block_count(entry.size));
  append_boolean(&line, "readonly", entry.attributes & kAttrReadOnly);
  append_boolean(&line, "hidden", entry.attributes & kAttrHidden);
  append_boolean(&line, "system", entry.attributes & kAttrSystem);
  append_boolean(&line, "archive", entry.attributes & kAttrArchive);
  append_key(&line, "attributes");
  line.push_back('"');
  for (int i = 0; i < 6; ++i) line.push_back(attribute_letter(entry.attributes, i));
  line.push_back('"');
  append_stamp(&line, "modified", facts.modified);
  append_stamp(&line, "accessed", facts.accessed);
  append_stamp(&line, "created", facts.created);
  append_key(&line, "path_bytes");
  if (path_valid) {
    line.append("null");
  } else {
    line.push_back('"');
    append_base64(&line, path);
    line.push_back('"');
  }
  append_key(&line, "target_bytes");
  if (target_valid) {
    line.append("null");
  } else {
    line.push_back('"');
    append_base64(&line, facts.target);
    line.push_back('"');
  }
  line.append("}\n");
  out_write_raw(line);
}

}  // namespace vek
