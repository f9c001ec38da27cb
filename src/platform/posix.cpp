// The platform layer on Linux: file search over the POSIX file system with
// case-insensitive names, DOS attributes from the mode bits and from the
// user.DOSATTRIB attribute that SMB servers keep, the current directory as
// a path on drive C:, the process environment, the command-line block made
// from the host's arguments, and the heap.
//
// How a search path resolves:
// - Component by component, each relative to the directory handle that the
//   previous one opened, so no length limit applies to the whole path.
// - Each component is, in this order: the latest result of an open search
//   on the same directory when that result folds equal to it (the hint);
//   the entry of exactly that name; the first entry in directory order whose
//   name folds equal to it (from an index of the directory's folded names,
//   kept while the directory is unchanged). The hint comes first so that a
//   path that the -R walk built from a found name leads back to that very
//   entry even when its lower-cased form names another entry.
// - Directories along the way are opened for lookups only (O_PATH), so one
//   that may be searched but not read still leads to its entries.
// - An open search pins its directory: a new path whose leading directory
//   components are byte for byte those of an open search starts from that
//   search's directory handle, without resolving them again. The program
//   never changes its current directory, so relative paths pin as well.
//
// What a result costs: one statx relative to the search's directory handle
// (two for a symbolic link), one read of user.DOSATTRIB relative to the same
// handle (getxattrat), and the directory itself is read in batches of
// kDirectoryBatch bytes. A search that asks for names only reads neither
// for an entry whose type the directory read already tells.
//
// A directory reports size 0, as it did on the original file system: its
// host size (a block or more) would only inflate the "total" of a listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/common/argument_text.h"
#include "platform/common/dos_attributes.h"
#include "platform/common/drive.h"
#include "platform/common/name_matching.h"
#include "platform/common/result_codes.h"
#include "platform/common/search_mask.h"
#include "platform/common/search_path.h"
#include "platform/common/stamps.h"
#include "platform/platform.h"
#include "platform/posix_testing.h"

extern char** environ;

namespace vek {
namespace {

using host::admitted_by_mask;
using host::is_dot_name;
using host::kInvalidDrive;
using host::kInvalidHandle;
using host::kNoError;
using host::kNoMoreFiles;
using host::kPathNotFound;
using host::kTooManyOpenFiles;

constexpr std::size_t kDirectoryBatch = 32 * 1024;
constexpr std::size_t kMaxSearches = 0xFFFE;  // handles 1 .. 0xFFFE
constexpr std::size_t kSpareSearches = 8;
constexpr std::size_t kFoldedIndexes = 128;
constexpr std::size_t kResolvedDirectories = 4;

using host::kDosAttributeName;
constexpr std::size_t kDosAttributeBuffer = 256;
constexpr std::size_t kLargestAttribute = 64 * 1024;  // the kernel's XATTR_SIZE_MAX

#ifdef SYS_getxattrat
constexpr long kSysGetxattrat = SYS_getxattrat;
#else
constexpr long kSysGetxattrat = 464;  // Linux 6.13; the same number on every architecture
#endif

// The argument block of getxattrat.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

// A directory to read, and one that is only a base for lookups (which
// needs no read permission).
constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kOpenLookup = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_at(int dirfd, const char* name, int flags) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, flags) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// The directory that a descriptor (or AT_FDCWD) stands for.
std::optional<Identity> identity_of(int fd) { return identity_at(fd, "", AT_EMPTY_PATH); }

const std::optional<Identity>& root_identity() {
  static const std::optional<Identity> root = identity_at(AT_FDCWD, "/", 0);
  return root;
}

// Reads a directory in large batches, one entry at a time.
class DirectoryReader {
 public:
  // The next entry, or false at the end (or on an error, which ends the
  // read as well).
  bool next(int fd, const char** name, unsigned char* type) {
    while (at_ >= used_) {
      if (done_) return false;
      // Not cleared: only the pages that the kernel fills are touched.
      if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kDirectoryBatch);
      ssize_t n = ::getdents64(fd, buffer_.get(), kDirectoryBatch);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        done_ = true;
        return false;
      }
      used_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    *name = entry->d_name;
    *type = entry->d_type;
    return true;
  }

  // Ready for another directory; the buffer is kept.
  void restart() {
    used_ = at_ = 0;
    done_ = false;
  }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t at_ = 0;
  bool done_ = false;
};

// What a search reads of each entry, from its fields and its mask.
struct Wanted {
  bool metadata = true;  // statx: mode, size, stamps
  bool stored = true;    // user.DOSATTRIB
  bool write = true;     // the stamps
  bool access = true;
  bool creation = true;
};

Wanted wanted_for(SearchFields fields, uint16_t mask) {
  constexpr uint16_t kStoredBits = kAttrHidden | kAttrSystem;
  Wanted wanted;
  bool attributes = (fields & kSearchFieldsAttributes) != 0;
  wanted.write = (fields & kSearchFieldsWriteStamp) != 0;
  wanted.access = (fields & kSearchFieldsAccessStamp) != 0;
  wanted.creation = (fields & kSearchFieldsCreationStamp) != 0;
  bool stamps = (fields & kSearchFieldsStamps) != 0;
  wanted.metadata = attributes || stamps || (fields & kSearchFieldsSizes) != 0;
  // The creation stamp may come from the stored attributes; a mask without
  // hidden or system needs them to turn such entries away.
  wanted.stored = attributes || wanted.creation || (fields & kSearchFieldsStored) != 0 ||
                  (mask & kStoredBits) != kStoredBits;
  return wanted;
}

// The entries of one directory by their folded names: for each, the first
// entry in directory order whose name folds to it. vek lower-cases the
// paths that it builds and searches for them again, so without it every
// such component would cost a read of its directory. It is valid while the
// directory's modification and change times stay those it was read at.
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

struct Search {
  Fd directory;
  // The directory's path as the pattern wrote it: "/" or "./", then each
  // directory component followed by "/".
  std::string key;
  std::size_t key_components = 0;
  uint64_t key_hash = 0;
  bool scanning = false;  // false: one entry, already returned
  std::string pattern;
  uint16_t mask = 0;
  Wanted wanted;
  int root_state = -1;  // -1 not yet known, 0 not the root, 1 the root
  DirectoryReader reader;
  std::string latest;  // the name of the latest result, for the hint
  std::optional<Identity> identity;
  SearchRecord candidate;  // filled here, swapped into the caller's record
  // A suspended search may give up its directory handle (it is parked):
  // its read position and the directory's identity are kept, and the
  // handle is opened again when the search goes on.
  bool parked = false;
  off_t position = 0;
  uint64_t used = 0;  // when it was last stepped
  // A scan asked to index its directory's folded names builds the index as
  // it reads; it is kept when the whole directory has been read.
  bool indexing = false;
  std::unique_ptr<FoldedIndex> index;
};

// A search path's directory text with its boundaries: after k components
// the text is ends[k] bytes long and hashes to hashes[k].
struct DirectoryText {
  std::string text;
  std::vector<std::size_t> ends;
  std::vector<uint64_t> hashes;
};

constexpr uint64_t kHashStart = 14695981039346656037ULL;  // FNV-1a
constexpr uint64_t kHashFactor = 1099511628211ULL;

uint64_t hash_more(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kHashFactor;
  return hash;
}

void build_directory_text(const host::SearchPath& path, DirectoryText* out) {
  out->text.assign(path.absolute ? "/" : "./");
  out->ends.clear();
  out->hashes.clear();
  uint64_t hash = hash_more(kHashStart, out->text);
  out->ends.push_back(out->text.size());
  out->hashes.push_back(hash);
  for (std::string_view component : path.directories) {
    out->text.append(component);
    out->text.push_back('/');
    hash = hash_more(hash_more(hash, component), "/");
    out->ends.push_back(out->text.size());
    out->hashes.push_back(hash);
  }
}

// A directory that a path resolved to lately, by its directory text (as in
// Search::key), kept for lookups: expanding a pattern such as "*/*/*.c"
// searches one directory after another below the same few parents, and each
// search would otherwise resolve them from the root again. Only resolutions
// made while no search is open are kept, and used, since an open search's
// hint may steer a lookup. A relative text holds only while the current
// directory is the one it was resolved from.
struct ResolvedDirectory {
  std::string key;
  std::size_t components = 0;
  uint64_t hash = 0;
  Fd fd;
  std::optional<Identity> cwd;  // for a relative text
  uint64_t used = 0;
};

struct State {
  std::vector<std::unique_ptr<Search>> searches;  // handle = index + 1
  std::vector<std::unique_ptr<Search>> spare;
  DirectoryText text;
  DirectoryReader scratch_reader;  // for the case-insensitive lookup
  std::string scratch_name;
  std::string scratch_folded;
  std::vector<FoldedIndex> indexes;
  uint64_t index_clock = 0;
  ResolvedDirectory resolved[kResolvedDirectories];
  uint64_t resolved_clock = 0;
  Fd root;
  // How many searches may hold a directory handle at once; beyond it the
  // one stepped least recently is parked. The handle of the latest search
  // closed while some are parked is kept, as its parent is the one most
  // likely to go on next (the -R walk).
  std::size_t handle_budget = 0;
  uint64_t use_clock = 0;
  Fd last_closed;
  std::string last_closed_key;
  std::size_t last_closed_components = 0;
  bool prepared = false;
  bool path_attribute_reads = false;
};

State& state() {
  static State* s = new State;  // never destroyed: outlives every caller
  return *s;
}

// Lets the -R walk hold one directory handle per level of a deep tree.
void prepare(State& s) {
  if (s.prepared) return;
  s.prepared = true;
  struct rlimit limit;
  rlim_t allowed = 256;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    if (limit.rlim_cur < limit.rlim_max) {
      rlim_t wanted = limit.rlim_cur;
      limit.rlim_cur = limit.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = wanted;
    }
    allowed = limit.rlim_cur;
  }
  // Half of what may be open, the rest left to lookups and to whatever
  // the process holds besides.
  s.handle_budget = std::clamp<std::size_t>(static_cast<std::size_t>(allowed / 2), 4, 4096);
}

int root_fd(State& s) {
  if (!s.root.valid()) s.root.reset(::open("/", kOpenLookup));
  return s.root.get();
}

// A new open description of the directory `fd` stands for, with its own
// read position.
Fd reopen_directory(int fd) {
  int again = ::openat(fd, ".", kOpenDirectory);
  if (again < 0 && errno == EACCES && fd >= 0) {
    // Readable but not searchable: "." cannot be looked up in it.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    again = ::open(path, kOpenDirectory);
  }
  return Fd(again);
}

// --- Stored DOS attributes ---

ssize_t read_dos_attribute(State& s, int dirfd, const char* name, void* buffer, std::size_t size) {
  if (!s.path_attribute_reads) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long n = ::syscall(kSysGetxattrat, dirfd, name, 0, kDosAttributeName, &args, sizeof args);
    if (n >= 0 || errno != ENOSYS) return n;
    s.path_attribute_reads = true;
  }
  // The path form, relative to the same directory through its descriptor's
  // name in /proc, so that a path of any length works; it follows a
  // symbolic link as the directory-relative call does.
  if (dirfd == AT_FDCWD) return ::getxattr(name, kDosAttributeName, buffer, size);
  std::string path = "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
  return ::getxattr(path.c_str(), kDosAttributeName, buffer, size);
}

host::StoredAttributes stored_attributes(State& s, int dirfd, const char* name) {
  char buffer[kDosAttributeBuffer];
  ssize_t n = read_dos_attribute(s, dirfd, name, buffer, sizeof buffer);
  if (n >= 0)
    return host::decode_dos_attributes(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (errno != ERANGE) return {};
  ssize_t needed = read_dos_attribute(s, dirfd, name, nullptr, 0);
  if (needed <= 0 || static_cast<std::size_t>(needed) > kLargestAttribute) return {};
  std::string large(static_cast<std::size_t>(needed), '\0');
  n = read_dos_attribute(s, dirfd, name, large.data(), large.size());
  if (n < 0) return {};
  large.resize(static_cast<std::size_t>(n));
  return host::decode_dos_attributes(large);
}

// --- The record ---

enum class Outcome {
  kFilled,
  kNameOnly,  // the metadata could not be read (a directory not searchable)
  kVanished,  // no such entry (any more)
};

// The kernel's 32-bit encoding of a device number, as old_encode_dev /
// new_encode_dev write it.
uint64_t encoded_device(uint32_t major, uint32_t minor) {
  return (minor & 0xFFu) | (static_cast<uint64_t>(major) << 8) |
         (static_cast<uint64_t>(minor & ~0xFFu) << 12);
}

void set_stamp(std::time_t seconds, uint16_t* date, uint16_t* time) {
  host::PackedStamp stamp = host::pack_stamp(seconds);
  *date = stamp.date;
  *time = stamp.time;
}

uint16_t attributes_of_type(unsigned char type) {
  switch (type) {
    case DT_DIR: return kAttrDirectory;
    case DT_CHR:
    case DT_BLK: return kAttrDevice;
    default: return 0;
  }
}

// Fills *record for the entry `name` of the directory `dirfd`; `type` is
// the directory read's type for it (DT_UNKNOWN when there was none).
Outcome fill_record(State& s, int dirfd, const char* name, unsigned char type, const Wanted& wanted,
                    SearchRecord* record) {
  std::string keep = std::move(record->name);
  *record = SearchRecord{};
  record->name = std::move(keep);
  record->name.assign(name);
  bool link = type == DT_LNK;
  uint16_t attributes = 0;
  if (name[0] == '.' && !is_dot_name(name)) attributes |= kAttrHidden;

  struct statx st;
  bool have = false;
  if (wanted.metadata || type == DT_UNKNOWN || type == DT_LNK) {
    unsigned int fields =
        wanted.metadata ? (STATX_BASIC_STATS | (wanted.creation ? STATX_BTIME : 0)) : STATX_TYPE;
    int r;
    if (link) {
      r = ::statx(dirfd, name, 0, fields, &st);
      if (r != 0) r = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, fields, &st);  // the link itself
    } else {
      r = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, fields, &st);
      if (r == 0 && S_ISLNK(st.stx_mode)) {
        link = true;
        struct statx target;
        if (::statx(dirfd, name, 0, fields, &target) == 0) st = target;
      }
    }
    if (r != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return Outcome::kVanished;
      record->attributes =
          static_cast<uint16_t>(attributes | attributes_of_type(type) | (link ? kAttrLink : 0));
      return Outcome::kNameOnly;
    }
    have = true;
  }

  if (have) {
    if (S_ISDIR(st.stx_mode)) attributes |= kAttrDirectory;
    if (S_ISCHR(st.stx_mode) || S_ISBLK(st.stx_mode)) attributes |= kAttrDevice;
  } else {
    attributes |= attributes_of_type(type);
  }
  if (link) attributes |= kAttrLink;

  std::optional<std::time_t> stored_creation;
  if (wanted.stored) {
    host::StoredAttributes stored = stored_attributes(s, dirfd, name);
    if (stored.attributes) attributes |= *stored.attributes;
    stored_creation = stored.creation;
  }

  if (have && wanted.metadata) {
    if (!(st.stx_mode & S_IWUSR)) attributes |= kAttrReadOnly;
    if (attributes & kAttrDevice) {
      record->size = encoded_device(st.stx_rdev_major, st.stx_rdev_minor);
    } else if (!(attributes & kAttrDirectory)) {
      record->size = st.stx_size;
      record->allocated_size = st.stx_blocks * 512;
    }
    if (wanted.write) set_stamp(st.stx_mtime.tv_sec, &record->write_date, &record->write_time);
    if (wanted.access)
      set_stamp(st.stx_atime.tv_sec, &record->access_date, &record->access_time);
    if (wanted.creation && stored_creation)
      set_stamp(*stored_creation, &record->creation_date, &record->creation_time);
    else if (wanted.creation && (st.stx_mask & STATX_BTIME))
      set_stamp(st.stx_btime.tv_sec, &record->creation_date, &record->creation_time);
  }
  record->attributes = attributes;
  return Outcome::kFilled;
}

// --- Resolution ---

// Where the resolution of a path stands: a directory, by a descriptor that
// it owns, one that an open search owns, or AT_FDCWD.
struct Place {
  int fd = AT_FDCWD;
  Fd owned;
  bool readable = false;     // `owned` was opened for reading
  Search* search = nullptr;  // the open search whose directory this is
  std::optional<Identity> identity;

  void enter(Fd next, bool for_reading) {
    owned = std::move(next);
    fd = owned.get();
    readable = for_reading;
    search = nullptr;
    identity.reset();
  }
};

const std::optional<Identity>& place_identity(Place& place) {
  if (!place.identity) place.identity = identity_of(place.fd);
  return place.identity;
}

const std::optional<Identity>& search_identity(Search& search) {
  if (!search.identity) search.identity = identity_of(search.directory.get());
  return search.identity;
}

bool hints_at(const Search& search, std::string_view component) {
  return !search.latest.empty() && !is_dot_name(search.latest) &&
         host::equal_folded(search.latest, component);
}

// The hint rule: the latest result of an open search on this directory,
// when it folds equal to the component.
const std::string* hinted_name(State& s, Place& place, std::string_view component) {
  bool elsewhere = false;
  for (const auto& search : s.searches) {
    if (!search || !hints_at(*search, component)) continue;
    if (search.get() == place.search) return &search->latest;
    elsewhere = true;
  }
  if (!elsewhere) return nullptr;
  const std::optional<Identity>& here = place_identity(place);
  if (!here) return nullptr;
  for (const auto& search : s.searches) {
    if (!search || !hints_at(*search, component)) continue;
    const std::optional<Identity>& there = search_identity(*search);
    if (there && *there == *here) return &search->latest;
  }
  return nullptr;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The slot for the index of the directory `identity`: its own, else a new
// one, else the one used least lately.
FoldedIndex* index_slot(State& s, const Identity& identity) {
  for (FoldedIndex& candidate : s.indexes)
    if (candidate.valid && candidate.identity == identity) return &candidate;
  if (s.indexes.size() < kFoldedIndexes) return &s.indexes.emplace_back();
  FoldedIndex* index = &s.indexes.front();
  for (FoldedIndex& candidate : s.indexes)
    if (candidate.used < index->used) index = &candidate;
  return index;
}

void add_to_index(State& s, FoldedIndex* index, const char* entry, unsigned char type) {
  if (is_dot_name(entry)) return;
  host::fold_into(entry, &s.scratch_folded);
  auto [it, added] =
      index->first.try_emplace(s.scratch_folded, FoldedIndex::Entry{entry, type, false});
  if (!added) it->second.shared = true;
}

// The index kept for the directory that `st` describes, when the directory
// has not changed since it was read.
const FoldedIndex* index_if_current(State& s, const struct stat& st) {
  Identity identity{st.st_dev, st.st_ino};
  for (FoldedIndex& index : s.indexes) {
    if (!index.valid || !(index.identity == identity)) continue;
    if (!same_time(index.modified, st.st_mtim) || !same_time(index.changed, st.st_ctim))
      return nullptr;
    index.used = ++s.index_clock;
    return &index;
  }
  return nullptr;
}

// The first entry in directory order whose name folds equal to the
// component, or nullptr.
const FoldedIndex::Entry* entry_folding_to(State& s, const FoldedIndex& index,
                                           std::string_view component) {
  host::fold_into(component, &s.scratch_folded);
  auto it = index.first.find(s.scratch_folded);
  return it == index.first.end() ? nullptr : &it->second;
}

// What a current index of the place's directory tells of a component,
// without reading the directory: the one entry that folds equal to it
// (perhaps of exactly that name), or that there is none. kUnknown when no
// index is current, or when several entries fold equal to it (then the
// exact name must be tried first).
enum class Indexed { kUnknown, kAbsent, kEntry };

Indexed ask_index(State& s, Place* place, std::string_view component,
                  const FoldedIndex::Entry** entry) {
  if (s.indexes.empty()) return Indexed::kUnknown;
  struct stat st;
  if (::fstatat(place->fd, "", &st, AT_EMPTY_PATH) != 0) return Indexed::kUnknown;
  place->identity = Identity{st.st_dev, st.st_ino};
  const FoldedIndex* index = index_if_current(s, st);
  if (index == nullptr) return Indexed::kUnknown;
  *entry = entry_folding_to(s, *index, component);
  if (*entry == nullptr) return Indexed::kAbsent;
  return (*entry)->shared ? Indexed::kUnknown : Indexed::kEntry;
}

// The folded index of the directory `dirfd`, read anew when it is missing,
// out of date or `fresh` is asked for.
const FoldedIndex* folded_index(State& s, int dirfd, bool fresh) {
  struct stat st;
  if (::fstatat(dirfd, "", &st, AT_EMPTY_PATH) != 0) return nullptr;
  if (!fresh)
    if (const FoldedIndex* current = index_if_current(s, st)) return current;
  Identity identity{st.st_dev, st.st_ino};
  FoldedIndex* index = index_slot(s, identity);
  index->valid = false;
  index->first.clear();
  Fd fd = reopen_directory(dirfd);
  if (!fd.valid()) return nullptr;
  DirectoryReader& reader = s.scratch_reader;
  reader.restart();
  const char* entry;
  unsigned char type;
  while (reader.next(fd.get(), &entry, &type)) add_to_index(s, index, entry, type);
  index->valid = true;
  index->identity = identity;
  index->modified = st.st_mtim;
  index->changed = st.st_ctim;
  index->used = ++s.index_clock;
  return index;
}

// The first entry in directory order whose name folds equal to the
// component; with `exact_may_exist` (in a directory that cannot be
// searched, where the exact name could not be tried), an entry of exactly
// that name first. *shared, when asked for, tells whether more than one
// entry folds equal to it.
bool find_folded(State& s, int dirfd, std::string_view component, bool exact_may_exist, bool fresh,
                 std::string* name, unsigned char* type, bool* shared = nullptr) {
  if (!exact_may_exist) {
    const FoldedIndex* index = folded_index(s, dirfd, fresh);
    if (index == nullptr) return false;
    const FoldedIndex::Entry* entry = entry_folding_to(s, *index, component);
    if (entry == nullptr) return false;
    name->assign(entry->name);
    *type = entry->type;
    if (shared != nullptr) *shared = entry->shared;
    return true;
  }
  Fd fd = reopen_directory(dirfd);
  if (!fd.valid()) return false;
  DirectoryReader& reader = s.scratch_reader;
  reader.restart();
  const char* entry;
  unsigned char entry_type;
  bool found = false;
  while (reader.next(fd.get(), &entry, &entry_type)) {
    std::string_view candidate(entry);
    if (is_dot_name(candidate) || !host::equal_folded(candidate, component)) continue;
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
  return found;
}

bool entry_exists(int dirfd, const char* name) {
  struct stat st;
  return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool open_into(Place* place, const char* name, int flags) {
  int fd = ::openat(place->fd, name, flags);
  if (fd < 0) return false;
  place->enter(Fd(fd), flags == kOpenDirectory);
  return true;
}

// Steps from the place into the directory that the component names,
// opened with `flags`.
bool enter_directory(State& s, Place* place, std::string_view component, int flags) {
  if (component == ".") return true;
  if (component == "..") return open_into(place, "..", flags);
  std::string& name = s.scratch_name;
  const FoldedIndex::Entry* indexed = nullptr;
  if (const std::string* hinted = hinted_name(s, *place, component)) {
    std::string hint = *hinted;
    if (open_into(place, hint.c_str(), flags)) return true;
    if (errno != ENOENT) return false;
  } else if (Indexed answer = ask_index(s, place, component, &indexed); answer != Indexed::kUnknown) {
    if (answer == Indexed::kAbsent) return false;
    name.assign(indexed->name);
    return open_into(place, name.c_str(), flags);
  }
  name.assign(component);
  if (open_into(place, name.c_str(), flags)) return true;
  if (errno != ENOENT) return false;
  // An index that names an entry gone since is read again once.
  for (bool fresh : {false, true}) {
    unsigned char type;
    bool shared;
    if (!find_folded(s, place->fd, component, false, fresh, &name, &type, &shared)) return false;
    // The exact name is there, and leads nowhere (a link to nothing): it
    // is the entry, and it is no directory.
    if (name == component) return false;
    if (shared) {
      std::string exact(component);
      if (entry_exists(place->fd, exact.c_str())) return false;
    }
    if (open_into(place, name.c_str(), flags)) return true;
    if (errno != ENOENT) return false;
  }
  return false;
}

// Whether the first k components of `text` are `key` (whose hash is given).
bool text_begins_with(const DirectoryText& text, std::size_t k, uint64_t hash,
                      std::string_view key) {
  return k < text.ends.size() && hash == text.hashes[k] && key.size() == text.ends[k] &&
         std::memcmp(key.data(), text.text.data(), key.size()) == 0;
}

// The open search whose directory text is the longest leading part of
// `text`, with the number of components it covers.
Search* longest_open_prefix(State& s, const DirectoryText& text, std::size_t* components) {
  Search* best = nullptr;
  for (const auto& search : s.searches) {
    if (!search || !search->directory.valid()) continue;
    std::size_t k = search->key_components;
    if (best && k <= *components) continue;
    if (!text_begins_with(text, k, search->key_hash, search->key)) continue;
    best = search.get();
    *components = k;
  }
  return best;
}

bool any_open(const State& s) {
  for (const auto& search : s.searches)
    if (search) return true;
  return false;
}

// The directory kept from an earlier resolution whose text is the longest
// leading part of `text` and longer than `at_least` components.
ResolvedDirectory* longest_resolved_prefix(State& s, const DirectoryText& text, bool absolute,
                                           std::size_t at_least) {
  ResolvedDirectory* best = nullptr;
  std::optional<Identity> cwd;
  for (ResolvedDirectory& r : s.resolved) {
    std::size_t k = r.components;
    if (!r.fd.valid() || k <= at_least || (best && k <= best->components)) continue;
    if (!text_begins_with(text, k, r.hash, r.key)) continue;
    if (!absolute) {
      if (!cwd) cwd = identity_of(AT_FDCWD);
      if (!cwd || r.cwd != cwd) continue;
    }
    best = &r;
  }
  return best;
}

// Keeps the directory that the first `components` directories of the text
// lead to, in place of the one used least lately.
void remember_resolved(State& s, const DirectoryText& text, bool absolute, std::size_t components,
                       int fd) {
  ResolvedDirectory* slot = &s.resolved[0];
  for (ResolvedDirectory& r : s.resolved)
    if (!r.fd.valid() || r.used < slot->used) slot = &r;
  std::optional<Identity> cwd;
  if (!absolute && !(cwd = identity_of(AT_FDCWD))) return;
  slot->fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!slot->fd.valid()) return;
  slot->key.assign(text.text, 0, text.ends[components]);
  slot->components = components;
  slot->hash = text.hashes[components];
  slot->cwd = cwd;
  slot->used = ++s.resolved_clock;
}

// With `read_last`, the last directory is opened for reading (the scan
// reads it); every other one only for lookups.
bool resolve_directories(State& s, const host::SearchPath& path, bool read_last, Place* place) {
  std::size_t start = 0;
  if (Search* pinned = longest_open_prefix(s, s.text, &start)) {
    place->fd = pinned->directory.get();
    place->search = pinned;
  } else if (path.absolute) {
    place->fd = root_fd(s);
    if (place->fd < 0) return false;
  }
  std::size_t count = path.directories.size();
  // A kept directory is a base for lookups only, so the last directory of
  // a scan is still opened from it. While a search is open its latest
  // result may steer a lookup (the hint rule), so none is kept or used.
  bool keep = !any_open(s);
  std::size_t usable = read_last && count > 0 ? count - 1 : count;
  ResolvedDirectory* kept = keep ? longest_resolved_prefix(s, s.text, path.absolute, start) : nullptr;
  if (kept != nullptr && kept->components <= usable) {
    place->fd = kept->fd.get();
    place->search = nullptr;
    start = kept->components;
    kept->used = ++s.resolved_clock;
  }
  for (std::size_t i = start; i < count; ++i) {
    int flags = read_last && i + 1 == count ? kOpenDirectory : kOpenLookup;
    if (!enter_directory(s, place, path.directories[i], flags)) return false;
    // The parent that this took steps to reach is kept, for the next path
    // below it.
    if (keep && i + 1 == usable)
      remember_resolved(s, s.text, path.absolute, usable, place->fd);
  }
  return true;
}

// A handle of the place's directory opened for reading: the one that the
// resolution opened so, else a new one.
Fd readable_handle(Place* place) {
  return place->readable ? std::move(place->owned) : reopen_directory(place->fd);
}

// --- Searches ---

bool is_root_entry(int dirfd, const char* name) {
  std::optional<Identity> entry = identity_at(dirfd, name, 0);
  return entry && root_identity() && *entry == *root_identity();
}

bool directory_is_root(Search& search) {
  if (search.root_state < 0) {
    const std::optional<Identity>& here = search_identity(search);
    search.root_state = here && root_identity() && *here == *root_identity() ? 1 : 0;
  }
  return search.root_state == 1;
}

// A search without wildcards: the entry itself, never a root; with a
// final separator, only a directory.
bool find_single(State& s, Place* place, const host::SearchPath& path, Search* search) {
  std::string_view last = path.last;
  SearchRecord* record = &search->candidate;
  Outcome outcome = Outcome::kVanished;
  if (is_dot_name(last)) {
    const char* name = last == "." ? "." : "..";
    if (is_root_entry(place->fd, name)) return false;
    outcome = fill_record(s, place->fd, name, DT_DIR, search->wanted, record);
  } else {
    const FoldedIndex::Entry* indexed = nullptr;
    if (const std::string* hinted = hinted_name(s, *place, last)) {
      std::string name = *hinted;
      outcome = fill_record(s, place->fd, name.c_str(), DT_UNKNOWN, search->wanted, record);
    } else if (Indexed answer = ask_index(s, place, last, &indexed); answer != Indexed::kUnknown) {
      if (answer == Indexed::kAbsent) return false;
      std::string& name = s.scratch_name;
      name.assign(indexed->name);
      outcome = fill_record(s, place->fd, name.c_str(), indexed->type, search->wanted, record);
    }
    if (outcome == Outcome::kVanished) {
      std::string& name = s.scratch_name;
      name.assign(last);
      outcome = fill_record(s, place->fd, name.c_str(), DT_UNKNOWN, search->wanted, record);
      if (outcome != Outcome::kFilled) {
        // Missing by that exact name, or in a directory that cannot be
        // searched: the directory read tells which entry it is.
        bool exact_may_exist = outcome == Outcome::kNameOnly;
        for (bool fresh : {false, true}) {
          unsigned char type;
          if (!find_folded(s, place->fd, last, exact_may_exist, fresh, &name, &type)) return false;
          outcome = fill_record(s, place->fd, name.c_str(), type, search->wanted, record);
          if (outcome != Outcome::kVanished || exact_may_exist) break;
        }
      }
    }
  }
  if (outcome == Outcome::kVanished) return false;
  if (path.names_directory && !(record->attributes & kAttrDirectory)) return false;
  if (!admitted_by_mask(record->attributes, search->mask)) return false;
  // A directory that the resolution opened becomes the search's own; one
  // that it only borrowed (from an open search, a kept directory, or the
  // current directory) is known by its identity, which is all that the
  // hint rule asks of a search that yields one entry.
  if (place->owned.valid()) {
    search->directory = std::move(place->owned);
  } else {
    search->identity = place_identity(*place);
    if (!search->identity) return false;
  }
  search->scanning = false;
  return true;
}

// --- Parking ---

std::size_t handles_held(const State& s) {
  std::size_t held = 0;
  for (const auto& search : s.searches)
    if (search && search->directory.valid()) ++held;
  return held;
}

bool any_parked(const State& s) {
  for (const auto& search : s.searches)
    if (search && search->parked) return true;
  return false;
}

void park(Search* search) {
  search_identity(*search);
  if (search->scanning) search->position = ::lseek(search->directory.get(), 0, SEEK_CUR);
  search->directory.reset();
  search->parked = true;
}

// Parks the searches stepped least recently until one more handle fits
// in the budget.
void make_room(State& s) {
  while (handles_held(s) >= s.handle_budget) {
    Search* oldest = nullptr;
    for (const auto& search : s.searches) {
      if (!search || !search->directory.valid()) continue;
      if (oldest == nullptr || search->used < oldest->used) oldest = search.get();
    }
    if (oldest == nullptr) return;
    park(oldest);
  }
}

// The parked search's directory again, opened for reading: up from the
// handle of the search closed last when that was below it, else by its
// path. Either way it must be the same directory as before.
Fd reopen_parked(State& s, Search* search) {
  const std::optional<Identity>& identity = search->identity;
  if (!identity) return Fd();
  if (s.last_closed.valid() && s.last_closed_components > search->key_components &&
      s.last_closed_key.compare(0, search->key.size(), search->key) == 0) {
    Fd up(::openat(s.last_closed.get(), "..", kOpenDirectory));
    for (std::size_t i = search->key_components + 1; up.valid() && i < s.last_closed_components;
         ++i)
      up = Fd(::openat(up.get(), "..", kOpenDirectory));
    if (up.valid() && identity_of(up.get()) == identity) return up;
  }
  std::string pattern = search->key + "*";  // the path's parts point into it
  host::SearchPath path = host::parse_search_path(pattern);
  build_directory_text(path, &s.text);
  Place place;
  if (!resolve_directories(s, path, true, &place)) return Fd();
  Fd again = readable_handle(&place);
  if (!again.valid() || identity_of(again.get()) != identity) return Fd();
  return again;
}

// Takes a parked search back into play; false when its directory cannot
// be had again, which ends it.
bool unpark(State& s, Search* search) {
  make_room(s);
  Fd again = reopen_parked(s, search);
  if (!again.valid()) return false;
  if (search->scanning && ::lseek(again.get(), search->position, SEEK_SET) < 0) return false;
  search->directory = std::move(again);
  search->parked = false;
  return true;
}

// The index that a scan built, kept once its directory has been read to
// the end.
void keep_index(State& s, Search* search) {
  search->indexing = false;
  FoldedIndex* slot = index_slot(s, search->index->identity);
  std::swap(*slot, *search->index);
  slot->used = ++s.index_clock;
  slot->valid = true;
  search->index->first.clear();
}

// Starts the index of the scan's directory, stamped with the directory's
// times before the first read.
void start_index(Search* search) {
  struct stat st;
  if (::fstat(search->directory.get(), &st) != 0) return;
  if (!search->index) search->index = std::make_unique<FoldedIndex>();
  FoldedIndex& index = *search->index;
  index.first.clear();
  index.identity = Identity{st.st_dev, st.st_ino};
  index.modified = st.st_mtim;
  index.changed = st.st_ctim;
  search->indexing = true;
}

bool next_match(State& s, Search* search) {
  const char* name;
  unsigned char type;
  int fd = search->directory.get();
  while (search->reader.next(fd, &name, &type)) {
    if (search->indexing) add_to_index(s, search->index.get(), name, type);
    if (!host::search_name_matches(search->pattern, name)) continue;
    if (is_dot_name(name) && directory_is_root(*search)) continue;
    Outcome outcome = fill_record(s, fd, name, type, search->wanted, &search->candidate);
    if (outcome == Outcome::kVanished) continue;
    if (!admitted_by_mask(search->candidate.attributes, search->mask)) continue;
    return true;
  }
  if (search->indexing) keep_index(s, search);
  return false;
}

bool start_scan(State& s, Place* place, const host::SearchPath& path, Search* search) {
  search->directory = readable_handle(place);
  if (!search->directory.valid()) return false;
  search->scanning = true;
  search->pattern.assign(path.last);
  search->reader.restart();
  if (search->indexing) start_index(search);
  return next_match(s, search);
}

// Hands the candidate to the caller; the caller's old record becomes the
// next candidate, so both keep their storage.
void deliver(Search* search, SearchRecord* record) {
  std::swap(*record, search->candidate);
  search->latest.assign(record->name);
}

std::unique_ptr<Search> take_search(State& s) {
  if (s.spare.empty()) return std::make_unique<Search>();
  std::unique_ptr<Search> search = std::move(s.spare.back());
  s.spare.pop_back();
  return search;
}

void give_back(State& s, std::unique_ptr<Search> search) {
  search->parked = false;
  search->position = 0;
  search->directory.reset();
  search->latest.clear();
  search->identity.reset();
  search->root_state = -1;
  search->scanning = false;
  search->indexing = false;
  if (search->index) search->index->first.clear();
  if (s.spare.size() < kSpareSearches) s.spare.push_back(std::move(search));
}

Search* open_search(State& s, SearchHandle handle) {
  std::size_t slot = static_cast<std::size_t>(handle) - 1;
  if (handle == 0 || slot >= s.searches.size()) return nullptr;
  return s.searches[slot].get();
}

}  // namespace

uint16_t DosFindFirst(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                      SearchRecord* record, SearchFields fields) {
  State& s = state();
  host::SearchPath path = host::parse_search_path(pattern);
  if (!path.on_this_drive || path.last.empty()) return kNoMoreFiles;
  prepare(s);

  std::size_t slot = 0;
  while (slot < s.searches.size() && s.searches[slot]) ++slot;
  if (slot >= kMaxSearches) return kTooManyOpenFiles;

  make_room(s);
  std::unique_ptr<Search> search = take_search(s);
  search->used = ++s.use_clock;
  build_directory_text(path, &s.text);
  search->mask = mask;
  search->wanted = wanted_for(fields, mask);
  search->indexing = (fields & kSearchHintLookupsFollow) != 0;
  bool scan = has_search_wildcard(path.last) && !path.names_directory;
  Place place;
  bool found = resolve_directories(s, path, scan, &place);
  if (found) {
    found = scan ? start_scan(s, &place, path, search.get())
                 : find_single(s, &place, path, search.get());
  }
  if (!found) {
    give_back(s, std::move(search));
    return kNoMoreFiles;
  }
  search->key.assign(s.text.text);
  search->key_components = path.directories.size();
  search->key_hash = s.text.hashes.back();
  deliver(search.get(), record);
  if (slot == s.searches.size()) s.searches.emplace_back();
  s.searches[slot] = std::move(search);
  *handle = static_cast<SearchHandle>(slot + 1);
  return 0;
}

uint16_t DosFindNext(SearchHandle handle, SearchRecord* record) {
  State& s = state();
  Search* search = open_search(s, handle);
  if (search == nullptr) return kInvalidHandle;
  if (!search->scanning) return kNoMoreFiles;
  search->used = ++s.use_clock;
  if (search->parked && !unpark(s, search)) {
    search->scanning = false;
    return kNoMoreFiles;
  }
  if (!next_match(s, search)) return kNoMoreFiles;
  deliver(search, record);
  return 0;
}

uint16_t DosFindClose(SearchHandle handle) {
  State& s = state();
  Search* search = open_search(s, handle);
  if (search == nullptr) return kInvalidHandle;
  std::unique_ptr<Search> closed = std::move(s.searches[static_cast<std::size_t>(handle) - 1]);
  if (any_parked(s) && closed->scanning && closed->directory.valid()) {
    s.last_closed = std::move(closed->directory);
    s.last_closed_key.assign(closed->key);
    s.last_closed_components = closed->key_components;
  } else {
    s.last_closed.reset();
  }
  give_back(s, std::move(closed));
  return 0;
}

uint16_t DosQCurDir(uint16_t drive, std::string* directory) {
  if (!host::names_this_drive(drive)) return kInvalidDrive;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return kPathNotFound;
  std::string_view path(cwd);
  bool rooted = !path.empty() && path[0] == '/';
  if (rooted) {
    directory->assign(path.substr(1));
    for (char& c : *directory)
      if (c == '/') c = '\\';
  }
  std::free(cwd);
  return rooted ? kNoError : kPathNotFound;
}

std::optional<std::string_view> environment_value(std::string_view name) {
  if (environ == nullptr) return std::nullopt;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text[name.size()] == '=' &&
        text.substr(0, name.size()) == name)
      return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

CommandLineBlock command_line_block() { return host::host_command_line_block(); }

bool stdout_is_character_device() {
  struct stat st;
  return ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
}

void* heap_allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* heap_reallocate(void* block, std::size_t size) {
  return std::realloc(block, size == 0 ? 1 : size);
}

void heap_release(void* block) { std::free(block); }

namespace posix_testing {

bool use_path_attribute_reads(bool on) {
  State& s = state();
  return std::exchange(s.path_attribute_reads, on);
}

void forget_resolved_directories() {
  for (ResolvedDirectory& r : state().resolved) r.fd.reset();
}

std::size_t set_handle_budget(std::size_t handles) {
  State& s = state();
  prepare(s);
  return std::exchange(s.handle_budget, handles);
}

}  // namespace posix_testing

}  // namespace vek
