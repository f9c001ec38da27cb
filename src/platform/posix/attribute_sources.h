// Where the DOS attributes and the creation times of a directory's entries
// come from on Linux, and the reads themselves. Internal to the POSIX
// platform layer.
//
// Each file system that keeps them answers through its own interface. The
// source is chosen once per directory, at the first entry that needs it,
// from fstatfs's f_type:
//
//   file system               attributes                 creation time
//   ntfs-3g, lowntfs-3g       system.ntfs_attrib_be      system.ntfs_crtime_be
//   ntfs3                     system.ntfs_attrib_be      statx btime
//   SMB client (cifs, smb3)   user.cifs.dosattrib        statx btime, else
//                                                        user.cifs.creationtime
//   vfat, msdos, exfat        FAT_IOCTL_GET_ATTRIBUTES   statx btime (not msdos)
//   anything else             user.DOSATTRIB (what SMB servers keep for their
//                             clients), attributes and creation time
//
// Every FUSE mount has the same f_type: one read of system.ntfs_attrib_be
// on the directory tells ntfs-3g from the others, once per mount. The
// values and the rules that turn them into record bits are in
// platform/posix/attribute_values.h.
//
// The table of mounts: what is known of each mount is kept by its device,
// for the whole process and every thread: its file system (f_type), its
// source, and the reads that it turned off. A directory's mount is looked
// up by the directory's device first; fstatfs is asked only for a device
// not yet in the table. So a listing costs one fstatfs per mount, not one
// per directory: on an SMB share an fstatfs is a round trip to the server
// (a create, a query and a close), while the directory's device is known
// from the status that its open brought. The times of a kept listing
// (listing.h) are told by the same table.
//
// Costs: user.DOSATTRIB, the ntfs attribute and the SMB client's attribute
// are one read per entry, relative to the directory's handle; the ioctl is
// three calls (open, ioctl, close) and is made only when the caller wants
// the attribute bits; ntfs-3g's creation time is a second read, made only
// when the caller wants creation times. Choosing costs one fstat per
// directory (none when the caller knows the directory's device already),
// and one fstatfs per mount.
//
// A read that fails, or that answers a value of the wrong size, gives no
// stored attributes; it is never an error. EOPNOTSUPP (or ENOTTY from the
// ioctl, on an exfat older than the ioctl) for an entry on the directory's
// own mount turns that read off for the rest of the mount; an entry that
// leads elsewhere (the ".." of a mount's root, a symbolic link out of it, a
// mount point) turns nothing off. The SMB client answers no attribute for
// a symbolic link, so none is asked.
//
// Records are filled on the read ahead's workers as well as on the
// listing's thread (read_ahead.h): the table of mounts only grows, under a
// lock, and what each read looks at (the reads a mount has turned off, the
// switches, the count of calls) is atomic. A DirectorySource belongs to
// one thread at a time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/posix/attribute_values.h"
#include "platform/posix/dos_attributes.h"

namespace vek::posix {

// What a record needs of the stored attributes.
struct StoredRequest {
  bool bits = false;      // read-only, hidden, system and archive
  bool creation = false;  // the creation time
};

// What the record already knows of the entry.
struct EntryFacts {
  host::EntryKind kind = host::EntryKind::kOther;  // of the link's target, for a link
  bool link = false;                               // the entry itself is a symbolic link
  bool has_birth_time = false;                     // statx reported a btime
};

// The source chosen for one directory; a new directory starts from a
// default one. A caller that knows the directory's device (from a status
// that it took) says so, which saves the choice an fstat.
struct DirectorySource {
  bool chosen = false;
  uint8_t source = 0;
  int mount = -1;  // the directory's mount in the table of mounts, or -1
  // That mount's reads turned off (read per entry), or nullptr.
  const std::atomic<uint8_t>* reads_off = nullptr;
  bool device_known = false;
  dev_t device = 0;
};

// The file system that holds the directory `fd` (statfs's f_type), whose
// device is `device`: from the table of mounts, asked of the kernel once
// per mount. nullopt when it cannot be had.
std::optional<uint32_t> file_system_type(int fd, dev_t device);

// The source of the directory that a search path names by `directory_text`
// (the path's directory part as written, which the program resolves from
// the same current directory every time): the one chosen for the same text
// last, if any. A run of operands in one directory (an expanded pattern)
// then costs one fstatfs, not one each.
void recall_source(std::string_view directory_text, DirectorySource* directory);
void remember_source(std::string_view directory_text, const DirectorySource& directory);

// The stored attributes of the entry `name` of the directory `dirfd`
// (AT_FDCWD for the current directory). Symbolic links are followed.
host::StoredAttributes read_stored_attributes(DirectorySource* directory, int dirfd,
                                              const char* name, const EntryFacts& entry,
                                              StoredRequest request);

// For the tests (testing.h): user.DOSATTRIB and the other values read by
// path (getxattr) instead of getxattrat, as happens by itself once the
// kernel answers ENOSYS (returns the previous setting); the system calls
// made since the first time they were asked for (they are counted from
// then on); and forgetting the mounts seen and the source remembered.
bool set_path_attribute_reads(bool on);
uint64_t attribute_calls();
void forget_attribute_mounts();
// And the mount of `device` taken for a file system of that type (statfs's
// f_type), as if fstatfs had said so: its source and the times of its
// listings follow.
void set_mount_type(dev_t device, uint32_t type);

}  // namespace vek::posix
