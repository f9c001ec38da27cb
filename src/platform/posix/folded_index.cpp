// The kept indexes of folded names, and the lookups that use them
// (folded_index.h).
#include "platform/posix/folded_index.h"

#include <fcntl.h>

#include <utility>
#include <vector>

#include "platform/common/name_matching.h"

namespace vek::posix {
namespace {

constexpr std::size_t kFoldedIndexes = 128;

struct KeptIndexes {
  std::vector<FoldedIndex> indexes;
  uint64_t clock = 0;
  DirectoryReader reader;  // for the reads of lookups
  std::string folded;      // scratch
};

KeptIndexes& kept() {
  static KeptIndexes* k = new KeptIndexes;  // never destroyed: outlives every caller
  return *k;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The slot for the index of the directory `identity`: its own, else a new
// one, else the one used least lately.
FoldedIndex* index_slot(const Identity& identity) {
  KeptIndexes& k = kept();
  for (FoldedIndex& candidate : k.indexes)
    if (candidate.valid && candidate.identity == identity) return &candidate;
  if (k.indexes.size() < kFoldedIndexes) return &k.indexes.emplace_back();
  FoldedIndex* index = &k.indexes.front();
  for (FoldedIndex& candidate : k.indexes)
    if (candidate.used < index->used) index = &candidate;
  return index;
}

// The index kept for the directory that `st` describes, when the directory
// has not changed since it was read.
const FoldedIndex* index_if_current(const struct stat& st) {
  KeptIndexes& k = kept();
  Identity identity{st.st_dev, st.st_ino};
  for (FoldedIndex& index : k.indexes) {
    if (!index.valid || !(index.identity == identity)) continue;
    if (!same_time(index.modified, st.st_mtim) || !same_time(index.changed, st.st_ctim))
      return nullptr;
    index.used = ++k.clock;
    return &index;
  }
  return nullptr;
}

// The first entry in directory order whose name folds equal to the
// component, or nullptr.
const FoldedIndex::Entry* entry_folding_to(const FoldedIndex& index, std::string_view component) {
  std::string& folded = kept().folded;
  host::fold_into(component, &folded);
  auto it = index.first.find(folded);
  return it == index.first.end() ? nullptr : &it->second;
}

// The folded index of the directory `dirfd`, read anew when it is missing,
// out of date or `fresh` is asked for.
const FoldedIndex* folded_index(int dirfd, bool fresh, Refusal* refusal) {
  struct stat st;
  if (::fstatat(dirfd, "", &st, AT_EMPTY_PATH) != 0) return nullptr;
  if (!fresh)
    if (const FoldedIndex* current = index_if_current(st)) return current;
  Identity identity{st.st_dev, st.st_ino};
  FoldedIndex* index = index_slot(identity);
  index->valid = false;
  index->first.clear();
  Fd fd = reopen_directory(dirfd, refusal);
  if (!fd.valid()) return nullptr;
  DirectoryReader& reader = kept().reader;
  reader.restart();
  const char* entry;
  unsigned char type;
  while (reader.next(fd.get(), &entry, &type)) add_to_index(index, entry, type);
  // A read cut short would leave names out of the index.
  if (reader.failed()) {
    refusal->note(reader.error());
    return nullptr;
  }
  index->valid = true;
  index->identity = identity;
  index->modified = st.st_mtim;
  index->changed = st.st_ctim;
  index->used = ++kept().clock;
  return index;
}

}  // namespace

Indexed ask_index(int dirfd, std::string_view component, const FoldedIndex::Entry** entry,
                  std::optional<Identity>* identity) {
  if (kept().indexes.empty()) return Indexed::kUnknown;
  struct stat st;
  if (::fstatat(dirfd, "", &st, AT_EMPTY_PATH) != 0) return Indexed::kUnknown;
  *identity = Identity{st.st_dev, st.st_ino};
  const FoldedIndex* index = index_if_current(st);
  if (index == nullptr) return Indexed::kUnknown;
  *entry = entry_folding_to(*index, component);
  if (*entry == nullptr) return Indexed::kAbsent;
  return (*entry)->shared ? Indexed::kUnknown : Indexed::kEntry;
}

bool find_folded(int dirfd, std::string_view component, bool exact_may_exist, bool fresh,
                 std::string* name, unsigned char* type, Refusal* refusal, bool* shared) {
  if (!exact_may_exist) {
    const FoldedIndex* index = folded_index(dirfd, fresh, refusal);
    if (index == nullptr) return false;
    const FoldedIndex::Entry* entry = entry_folding_to(*index, component);
    if (entry == nullptr) return false;
    name->assign(entry->name);
    *type = entry->type;
    if (shared != nullptr) *shared = entry->shared;
    return true;
  }
  Fd fd = reopen_directory(dirfd, refusal);
  if (!fd.valid()) return false;
  DirectoryReader& reader = kept().reader;
  reader.restart();
  const char* entry;
  unsigned char entry_type;
  bool found = false;
  while (reader.next(fd.get(), &entry, &entry_type)) {
    std::string_view candidate(entry);
    if (host::is_dot_name(candidate) || !host::equal_folded(candidate, component)) continue;
    if (candidate == component) {
      name->assign(candidate);
      *type = entry_type;
      return true;
    }
    if (!found) {
      name->assign(candidate);
      *type = entry_type;
      found = true;
    }
  }
  if (reader.failed()) refusal->note(reader.error());
  return found;
}

bool begin_index(int fd, FoldedIndex* index) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  index->first.clear();
  index->identity = Identity{st.st_dev, st.st_ino};
  index->modified = st.st_mtim;
  index->changed = st.st_ctim;
  return true;
}

void add_to_index(FoldedIndex* index, const char* entry, unsigned char type) {
  if (host::is_dot_name(entry)) return;
  std::string& folded = kept().folded;
  host::fold_into(entry, &folded);
  auto [it, added] = index->first.try_emplace(folded, FoldedIndex::Entry{entry, type, false});
  if (!added) it->second.shared = true;
}

void keep_index(FoldedIndex* built) {
  FoldedIndex* slot = index_slot(built->identity);
  std::swap(*slot, *built);
  slot->used = ++kept().clock;
  slot->valid = true;
  built->first.clear();
}

}  // namespace vek::posix
