// The index of a directory's folded names: for each name with A-Z mapped to
// a-z, the first entry in directory order whose name folds to it. vek
// lower-cases the paths that it builds and searches for them again, so
// without it every such component would cost a read of its directory. An
// index is valid while the directory's modification and change times stay
// those it was read at; the latest kFoldedIndexes are kept.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/posix/descriptors.h"

namespace vek::posix {

struct FoldedIndex {
  bool valid = false;
  Identity identity{};
  struct timespec modified {};
  struct timespec changed {};
  struct Entry {
    std::string name;
    unsigned char type;
    bool shared;  // another entry folds to the same name
  };
  std::unordered_map<std::string, Entry> first;
  uint64_t used = 0;
};

// What a current index of the directory `dirfd` tells of a component,
// without reading the directory: the one entry that folds equal to it
// (perhaps of exactly that name), or that there is none. kUnknown when no
// index is current, or when several entries fold equal to it (then the
// exact name must be tried first). *identity receives the directory's
// identity when it is looked at.
enum class Indexed { kUnknown, kAbsent, kEntry };
Indexed ask_index(int dirfd, std::string_view component, const FoldedIndex::Entry** entry,
                  std::optional<Identity>* identity);

// The first entry in directory order whose name folds equal to the
// component, from the index (read anew when it is missing, out of date or
// `fresh` is asked for); with `exact_may_exist` (in a directory that cannot
// be searched, where the exact name could not be tried) from a read of the
// directory that takes an entry of exactly that name first. *shared, when
// asked for, tells whether more than one entry folds equal to it. A read
// of the directory that fails notes why in *refusal.
bool find_folded(int dirfd, std::string_view component, bool exact_may_exist, bool fresh,
                 std::string* name, unsigned char* type, Refusal* refusal, bool* shared = nullptr);

// An index that a scan builds as it reads: started on the directory's
// descriptor before the first read (false when it cannot be), each entry
// added as it is read, and kept once the whole directory has been read.
bool begin_index(int fd, FoldedIndex* index);
void add_to_index(FoldedIndex* index, const char* entry, unsigned char type);
void keep_index(FoldedIndex* built);

}  // namespace vek::posix
