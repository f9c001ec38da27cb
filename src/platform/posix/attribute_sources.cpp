// The choice of a directory's attribute source and the reads from each
// (attribute_sources.h).
#include "platform/posix/attribute_sources.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/descriptors.h"

namespace vek::posix {
namespace {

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

enum Source : uint8_t {
  kDosAttrib,  // user.DOSATTRIB
  kNtfs3g,
  kNtfs3,
  kSmbClient,
  kFatIoctl,    // vfat, msdos, exfat
  kFuseUntold,  // a FUSE mount that no probe has told apart yet
};

// f_type of the file systems that keep attributes of their own.
constexpr uint32_t kFuseMagic = 0x65735546;
constexpr uint32_t kNtfs3Magic = 0x7366746e;
constexpr uint32_t kCifsMagic = 0xFF534D42;
constexpr uint32_t kSmb2Magic = 0xFE534D42;
constexpr uint32_t kMsdosMagic = 0x4d44;  // vfat and msdos
constexpr uint32_t kExfatMagic = 0x2011BAB0;

constexpr const char* kNtfsAttributeName = "system.ntfs_attrib_be";
constexpr const char* kNtfsCreationName = "system.ntfs_crtime_be";
constexpr const char* kCifsAttributeName = "user.cifs.dosattrib";
constexpr const char* kCifsCreationName = "user.cifs.creationtime";

constexpr std::size_t kDosAttributeBuffer = 256;
constexpr std::size_t kLargestAttribute = 64 * 1024;  // the kernel's XATTR_SIZE_MAX
// Room for the fixed-size values and then some: a longer value is the
// wrong size whether it fits or not (ntfs3 wants at least 4 bytes).
constexpr std::size_t kWordBuffer = 16;

// The reads that a mount answered "not supported".
constexpr uint8_t kBitsOff = 0x1;
constexpr uint8_t kCreationOff = 0x2;

// What is known of a mount, by its device: its file system and the source
// of its attributes (both from one fstatfs), and the reads that it turned
// off.
struct Mount {
  dev_t device = 0;
  uint32_t type = 0;  // statfs's f_type
  std::atomic<uint8_t> source{kDosAttrib};
  std::atomic<uint8_t> off{0};
};

// Mounts beyond these are not remembered: each of their directories costs
// an fstatfs, and their reads are never turned off.
constexpr std::size_t kMostMounts = 64;

// Records are filled on the read ahead's workers too (read_ahead.h): the
// table of mounts only grows, under the lock, and what is read per entry
// (a mount's reads turned off, its source once a probe has told it, the
// switches and the count of calls) is atomic.
struct Sources {
  std::mutex mutex;  // for adding mounts and for the source remembered
  std::array<Mount, kMostMounts> mounts;
  std::atomic<std::size_t> mount_count{0};
  std::atomic<bool> path_reads{false};  // the kernel has no getxattrat
  std::atomic<bool> counting{false};
  std::atomic<uint64_t> calls{0};
  std::string remembered_text;
  DirectorySource remembered;
};

Sources& sources() {
  static Sources* s = new Sources;  // never destroyed: outlives every caller
  return *s;
}

// The calls are counted once a test has asked for them: a count that every
// worker adds to would cost each of them a shared cache line per entry.
void count_calls(uint64_t n) {
  Sources& s = sources();
  if (s.counting.load(std::memory_order_relaxed)) s.calls.fetch_add(n, std::memory_order_relaxed);
}

// One extended attribute of the entry `name` of `dirfd`, following a
// symbolic link. Returns the size, or -1 with errno set.
ssize_t read_attribute(int dirfd, const char* name, const char* attribute, void* buffer,
                       std::size_t size) {
  Sources& s = sources();
  if (!s.path_reads.load(std::memory_order_relaxed)) {
    count_calls(1);
    XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long n = ::syscall(kSysGetxattrat, dirfd, name, 0, attribute, &args, sizeof args);
    if (n >= 0 || errno != ENOSYS) return n;
    s.path_reads.store(true, std::memory_order_relaxed);
  }
  // The path form, relative to the same directory through its descriptor's
  // name in /proc, so that a path of any length works.
  count_calls(1);
  if (dirfd == AT_FDCWD) return ::getxattr(name, attribute, buffer, size);
  std::string path = "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
  return ::getxattr(path.c_str(), attribute, buffer, size);
}

bool device_of(int dirfd, const char* name, int flags, dev_t* device) {
  count_calls(1);
  struct stat st;
  if (::fstatat(dirfd, name, &st, flags) != 0) return false;
  *device = st.st_dev;
  return true;
}

bool directory_device(int dirfd, dev_t* device) {
  return device_of(dirfd, "", AT_EMPTY_PATH, device);
}

int find_mount(dev_t device) {
  Sources& s = sources();
  std::size_t count = s.mount_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i)
    if (s.mounts[i].device == device) return static_cast<int>(i);
  return -1;
}

Source source_of_type(uint32_t type) {
  switch (type) {
    case kFuseMagic: return kFuseUntold;
    case kNtfs3Magic: return kNtfs3;
    case kCifsMagic:
    case kSmb2Magic: return kSmbClient;
    case kMsdosMagic:
    case kExfatMagic: return kFatIoctl;
    default: return kDosAttrib;
  }
}

// The file system of the directory `dirfd`, by an fstatfs of its own.
std::optional<uint32_t> type_by_fstatfs(int dirfd) {
  struct statfs fs;
  count_calls(1);
  int r = dirfd == AT_FDCWD ? ::statfs(".", &fs) : ::fstatfs(dirfd, &fs);
  if (r != 0) return std::nullopt;
  return static_cast<uint32_t>(fs.f_type);
}

// The mount of the directory `dirfd`, whose device is `device`: found in
// the table, else added to it after one fstatfs (another thread may have
// added it meanwhile). nullopt when its file system cannot be told; a
// mount of -1 when the table is full.
struct MountFound {
  int mount = -1;
  uint32_t type = 0;
};
std::optional<MountFound> mount_at(int dirfd, dev_t device) {
  Sources& s = sources();
  int known = find_mount(device);
  if (known >= 0) return MountFound{known, s.mounts[static_cast<std::size_t>(known)].type};
  std::optional<uint32_t> type = type_by_fstatfs(dirfd);
  if (!type) return std::nullopt;
  std::lock_guard lock(s.mutex);
  known = find_mount(device);
  if (known >= 0) return MountFound{known, s.mounts[static_cast<std::size_t>(known)].type};
  std::size_t count = s.mount_count.load(std::memory_order_relaxed);
  if (count == kMostMounts) return MountFound{-1, *type};
  Mount& mount = s.mounts[count];
  mount.device = device;
  mount.type = *type;
  mount.source.store(source_of_type(*type), std::memory_order_relaxed);
  mount.off.store(0, std::memory_order_relaxed);
  s.mount_count.store(count + 1, std::memory_order_release);
  return MountFound{static_cast<int>(count), *type};
}

enum class Probe { kNtfs3g, kOther, kUnknown };

// ntfs-3g answers its attribute word for the directory itself; other FUSE
// file systems do not know the name. The directory is named as "." in
// itself: its descriptor may be one for lookups only (O_PATH), which the
// calls on a descriptor refuse. Any other failure (a directory that may
// not be searched) tells nothing.
Probe probe_fuse(int dirfd) {
  char value[kWordBuffer];
  ssize_t n = read_attribute(dirfd, ".", kNtfsAttributeName, value, sizeof value);
  if (n == 4) return Probe::kNtfs3g;
  if (n >= 0 || errno == ENODATA || errno == EOPNOTSUPP || errno == ERANGE) return Probe::kOther;
  return Probe::kUnknown;
}

// The source of a FUSE directory, by the probe; once told, for its whole
// mount. What the probe could not tell is asked again in the next
// directory.
Source told_fuse_source(int dirfd, Mount* mount) {
  Probe probe = probe_fuse(dirfd);
  if (probe == Probe::kUnknown) return kDosAttrib;
  Source source = probe == Probe::kNtfs3g ? kNtfs3g : kDosAttrib;
  if (mount != nullptr) mount->source.store(source, std::memory_order_relaxed);
  return source;
}

// The source of the directory: its mount is looked up by the directory's
// device first, so that a mount costs one fstatfs, not one per directory.
void choose(DirectorySource* directory, int dirfd) {
  Sources& s = sources();
  directory->chosen = true;
  directory->source = kDosAttrib;
  directory->mount = -1;
  directory->reads_off = nullptr;
  dev_t device = directory->device;
  if (!directory->device_known && !directory_device(dirfd, &device)) {
    // No device to look the mount up by: this directory alone.
    std::optional<uint32_t> type = type_by_fstatfs(dirfd);
    if (!type) return;
    Source source = source_of_type(*type);
    directory->source = source == kFuseUntold ? told_fuse_source(dirfd, nullptr) : source;
    return;
  }
  std::optional<MountFound> found = mount_at(dirfd, device);
  if (!found) return;
  if (found->mount < 0) {
    Source source = source_of_type(found->type);
    directory->source = source == kFuseUntold ? told_fuse_source(dirfd, nullptr) : source;
    return;
  }
  Mount& mount = s.mounts[static_cast<std::size_t>(found->mount)];
  auto source = static_cast<Source>(mount.source.load(std::memory_order_relaxed));
  if (source == kFuseUntold) {
    source = told_fuse_source(dirfd, &mount);
    // Still untold: this directory reads user.DOSATTRIB, as the mount's
    // own reads will not be turned off by it.
    if (mount.source.load(std::memory_order_relaxed) == kFuseUntold) {
      directory->source = source;
      return;
    }
  }
  directory->source = source;
  directory->mount = found->mount;
  directory->reads_off = &mount.off;
}

Mount* mount_of(const DirectorySource& directory) {
  Sources& s = sources();
  std::size_t count = s.mount_count.load(std::memory_order_acquire);
  if (directory.mount < 0 || static_cast<std::size_t>(directory.mount) >= count) return nullptr;
  return &s.mounts[static_cast<std::size_t>(directory.mount)];
}

// A read that the file system does not support turns it off for the mount,
// once it is sure that the entry is on the directory's own mount.
void turn_off_unsupported(DirectorySource* directory, int dirfd, const char* name, int error,
                          uint8_t read) {
  if (error != EOPNOTSUPP && error != ENOTTY) return;
  dev_t entry, here;
  if (!device_of(dirfd, name, 0, &entry)) return;
  const Mount* known = mount_of(*directory);
  if (known != nullptr) {
    here = known->device;
  } else if (!directory_device(dirfd, &here)) {
    return;
  }
  if (entry != here) return;
  Sources& s = sources();
  if (known == nullptr) {
    // A directory chosen without its mount (a FUSE mount not yet told
    // apart): the mount is turned off all the same.
    std::optional<MountFound> found = mount_at(dirfd, here);
    if (!found || found->mount < 0) return;
    directory->mount = found->mount;
    directory->reads_off = &s.mounts[static_cast<std::size_t>(found->mount)].off;
  }
  s.mounts[static_cast<std::size_t>(directory->mount)].off.fetch_or(read,
                                                                    std::memory_order_relaxed);
}

// A fixed-size attribute value: its bytes, or empty after an error (noted).
std::string_view read_value(DirectorySource* directory, int dirfd, const char* name,
                            const char* attribute, uint8_t read, char (&buffer)[kWordBuffer]) {
  ssize_t n = read_attribute(dirfd, name, attribute, buffer, sizeof buffer);
  if (n < 0) {
    turn_off_unsupported(directory, dirfd, name, errno, read);
    return {};
  }
  return std::string_view(buffer, static_cast<std::size_t>(n));
}

host::StoredAttributes dos_attributes(DirectorySource* directory, int dirfd, const char* name) {
  char buffer[kDosAttributeBuffer];
  ssize_t n = read_attribute(dirfd, name, host::kDosAttributeName, buffer, sizeof buffer);
  if (n >= 0)
    return host::decode_dos_attributes(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (errno != ERANGE) {
    turn_off_unsupported(directory, dirfd, name, errno, kBitsOff | kCreationOff);
    return {};
  }
  ssize_t needed = read_attribute(dirfd, name, host::kDosAttributeName, nullptr, 0);
  if (needed <= 0 || static_cast<std::size_t>(needed) > kLargestAttribute) return {};
  std::string large(static_cast<std::size_t>(needed), '\0');
  n = read_attribute(dirfd, name, host::kDosAttributeName, large.data(), large.size());
  if (n < 0) return {};
  large.resize(static_cast<std::size_t>(n));
  return host::decode_dos_attributes(large);
}

// The FAT drivers' attribute word, through a descriptor of the entry that
// may be read (one opened with O_PATH does not do). The open gives up a
// kept handle and tries again when descriptors run out, as every other
// open does; the directory read stands on `dirfd`, which is never given up
// under it.
std::optional<uint32_t> fat_attribute_word(DirectorySource* directory, int dirfd,
                                           const char* name) {
  count_calls(3);
  int fd = open_retrying(
      [&] { return ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  uint32_t word = 0;
  int r = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &word);
  int error = errno;
  ::close(fd);
  if (r != 0) {
    turn_off_unsupported(directory, dirfd, name, error, kBitsOff);
    return std::nullopt;
  }
  return word;
}

}  // namespace

std::optional<uint32_t> file_system_type(int fd, dev_t device) {
  std::optional<MountFound> found = mount_at(fd, device);
  if (!found) return std::nullopt;
  return found->type;
}

void recall_source(std::string_view directory_text, DirectorySource* directory) {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  if (s.remembered.chosen && s.remembered_text == directory_text) *directory = s.remembered;
}

void remember_source(std::string_view directory_text, const DirectorySource& directory) {
  if (!directory.chosen) return;
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  s.remembered_text.assign(directory_text);
  s.remembered = directory;
}

host::StoredAttributes read_stored_attributes(DirectorySource* directory, int dirfd,
                                              const char* name, const EntryFacts& entry,
                                              StoredRequest request) {
  if (!request.bits && !request.creation) return {};
  if (!directory->chosen) choose(directory, dirfd);
  uint8_t off =
      directory->reads_off == nullptr ? 0 : directory->reads_off->load(std::memory_order_relaxed);
  bool bits = request.bits && !(off & kBitsOff);
  bool creation = request.creation && !(off & kCreationOff);
  host::StoredAttributes stored;
  char value[kWordBuffer];
  switch (static_cast<Source>(directory->source)) {
    case kDosAttrib:
    case kFuseUntold:  // never a directory's source
      // One read holds both, and its creation time comes before the birth
      // time.
      if (bits || creation) stored = dos_attributes(directory, dirfd, name);
      break;
    case kNtfs3g:
      if (bits) {
        if (auto word = host::ntfs_attribute_word(
                read_value(directory, dirfd, name, kNtfsAttributeName, kBitsOff, value)))
          stored.attributes = host::ntfs_3g_attribute_bits(*word, entry.kind);
      }
      if (creation && !entry.has_birth_time)
        stored.creation = host::ntfs_creation_time(
            read_value(directory, dirfd, name, kNtfsCreationName, kCreationOff, value));
      break;
    case kNtfs3:
      if (bits) {
        if (auto word = host::ntfs_attribute_word(
                read_value(directory, dirfd, name, kNtfsAttributeName, kBitsOff, value)))
          stored.attributes = host::attribute_bits(*word);
      }
      break;
    case kSmbClient:
      if (bits && !entry.link) {
        if (auto word = host::cifs_attribute_word(
                read_value(directory, dirfd, name, kCifsAttributeName, kBitsOff, value)))
          stored.attributes = host::attribute_bits(*word);
      }
      if (creation && !entry.has_birth_time)
        stored.creation = host::cifs_creation_time(
            read_value(directory, dirfd, name, kCifsCreationName, kCreationOff, value));
      break;
    case kFatIoctl:
      if (bits) {
        if (auto word = fat_attribute_word(directory, dirfd, name))
          stored.attributes = host::attribute_bits(*word);
      }
      break;
  }
  return stored;
}

bool set_path_attribute_reads(bool on) { return sources().path_reads.exchange(on); }

uint64_t attribute_calls() {
  Sources& s = sources();
  s.counting.store(true);
  return s.calls.load();
}

void set_mount_type(dev_t device, uint32_t type) {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  int known = find_mount(device);
  std::size_t count = s.mount_count.load(std::memory_order_relaxed);
  if (known < 0 && count == kMostMounts) return;
  Mount& mount = s.mounts[known >= 0 ? static_cast<std::size_t>(known) : count];
  mount.device = device;
  mount.type = type;
  mount.source.store(source_of_type(type), std::memory_order_relaxed);
  mount.off.store(0, std::memory_order_relaxed);
  if (known < 0) s.mount_count.store(count + 1, std::memory_order_release);
  s.remembered = DirectorySource{};
}

void forget_attribute_mounts() {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  s.mount_count.store(0);
  s.remembered = DirectorySource{};
}

}  // namespace vek::posix
