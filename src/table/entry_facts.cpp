// What the -j listing keeps of each entry beside its display name
// (EntryFacts in table.h), in the display name's own heap block: after the
// name's NUL, a fixed record of the stamps, the attribute bits and three
// lengths, then the bytes of the name as found, of a link's target and of a
// file operand's spelled directory part. Read back with memcpy, so the
// record needs no alignment and no padding.
#include <cstring>
#include <string>

#include "base/records.h"
#include "table/table.h"

namespace vek {
namespace {

// The fixed part, as stored: 47 bytes, packed, so that with a display name
// of some twenty bytes the block stays within the heap's 80-byte chunks. A
// name has at most 255 bytes on Linux (765 as UTF-8 on Windows), a link's
// target at most 4095 (Windows: 16 KiB of reparse data): 16 bits hold both.
struct [[gnu::packed]] StoredFacts {
  int64_t seconds[3];  // modified, accessed, created
  uint32_t nanoseconds[3];
  uint32_t directory_size;
  uint16_t name_size;
  uint16_t target_size;
  uint16_t attributes;
  uint8_t stamps_kept;  // bit i: stamp i is there; kNameInDisplay
};
static_assert(sizeof(StoredFacts) == 47);

// The name as found is the display name's beginning (a directory's entry
// without capitals, marks that follow it aside): it is not stored twice.
constexpr uint8_t kNameInDisplay = 0x80;

const std::optional<ExactStamp>* stamps_of(const SearchRecord& found, int i) {
  const std::optional<ExactStamp>* stamps[] = {&found.exact_write, &found.exact_access,
                                               &found.exact_creation};
  return stamps[i];
}

}  // namespace

char* build_name_with_facts(const SearchRecord& found) {
  return build_name_with_facts(found, listing);
}

char* build_name_with_facts(const SearchRecord& found, const ListingState& group) {
  const std::string& display = compose_display_name(found, group.name_prefix);
  StoredFacts facts{};
  for (int i = 0; i < 3; ++i) {
    const std::optional<ExactStamp>& stamp = *stamps_of(found, i);
    if (!stamp) continue;
    facts.seconds[i] = stamp->seconds;
    facts.nanoseconds[i] = stamp->nanoseconds;
    facts.stamps_kept = static_cast<uint8_t>(facts.stamps_kept | (1u << i));
  }
  bool link = (found.attributes & kAttrLink) != 0;
  std::string_view target = link ? std::string_view(found.link_target) : std::string_view();
  // Longer than any the hosts make; cut, never overrun, should one come.
  std::string_view name(found.name);
  if (name.size() > UINT16_MAX) name = name.substr(0, UINT16_MAX);
  if (target.size() > UINT16_MAX) target = target.substr(0, UINT16_MAX);
  facts.name_size = static_cast<uint16_t>(name.size());
  if (group.name_prefix.empty() && display.compare(0, name.size(), name) == 0) {
    facts.stamps_kept = static_cast<uint8_t>(facts.stamps_kept | kNameInDisplay);
    name = {};
  }
  facts.target_size = static_cast<uint16_t>(target.size());
  facts.directory_size = static_cast<uint32_t>(group.path_prefix.size());
  facts.attributes = found.attributes;

  std::size_t size =
      display.size() + 1 + sizeof facts + name.size() + target.size() + group.path_prefix.size();
  auto* block = static_cast<char*>(heap_allocate(size));
  if (block == nullptr) return nullptr;
  char* at = block;
  auto put = [&at](const void* data, std::size_t n) {
    if (n != 0) std::memcpy(at, data, n);
    at += n;
  };
  put(display.c_str(), display.size() + 1);
  put(&facts, sizeof facts);
  put(name.data(), name.size());
  put(target.data(), target.size());
  put(group.path_prefix.data(), group.path_prefix.size());
  return block;
}

EntryFacts entry_facts(const FileEntry& entry) {
  const char* at = entry.name + std::strlen(entry.name) + 1;
  StoredFacts stored;
  std::memcpy(&stored, at, sizeof stored);
  at += sizeof stored;
  EntryFacts facts;
  facts.attributes = stored.attributes;
  std::optional<ExactStamp>* stamps[] = {&facts.modified, &facts.accessed, &facts.created};
  for (int i = 0; i < 3; ++i)
    if (stored.stamps_kept & (1u << i))
      *stamps[i] = ExactStamp{stored.seconds[i], stored.nanoseconds[i]};
  if (stored.stamps_kept & kNameInDisplay) {
    facts.name = std::string_view(entry.name, stored.name_size);
  } else {
    facts.name = std::string_view(at, stored.name_size);
    at += stored.name_size;
  }
  facts.target = std::string_view(at, stored.target_size);
  at += stored.target_size;
  facts.directory = std::string_view(at, stored.directory_size);
  return facts;
}

}  // namespace vek
