// Switches of the Linux platform layer that only its own tests use.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vek::posix_testing {

// When set, stored DOS attributes are read by path (getxattr) as on a
// kernel without the directory-relative call, which is otherwise used
// until the kernel answers ENOSYS. Returns the previous setting.
bool use_path_attribute_reads(bool on);

// How many system calls the reads of stored attributes have made: the
// attribute reads themselves, and what choosing each directory's source
// cost (platform/posix/attribute_sources.h); counted from the first time
// this is asked.
uint64_t attribute_calls();

// Forgets what is known of the mounts seen so far (which source each has,
// which reads each does not support) and the source remembered for the
// latest directory.
void forget_attribute_mounts();

// Takes the mount of `device` for one of the file system `file_system_type`
// (statfs's f_type: 0xFE534D42 the SMB client, 0x6969 NFS, ...) until the
// mounts are forgotten: its attribute source, and whether and how its
// listings are kept and read ahead, follow (listing.h).
void take_mount_for(dev_t device, uint32_t file_system_type);

// How many searches may hold a directory handle at once before the one
// stepped least recently gives its handle up; at least 1. Returns the
// previous budget.
std::size_t set_handle_budget(std::size_t handles);

// Closes the directories that the layer keeps from recent resolutions (a
// few, for the paths that follow below them).
void forget_resolved_directories();

// How the scans of -R walks were served, counted from the start of the
// process (walk.h).
struct WalkCounts {
  std::size_t listings_prepared = 0;        // listing scans served from what a worker read
  std::size_t listings_read = 0;            // listing scans that read their directory
  std::size_t subdirectory_scans_kept = 0;  // served from their listing scan's listing
  std::size_t subdirectory_scans_read = 0;  // that read their directory again
  std::size_t handles_handed_on = 0;        // opened nothing: their listing scan's handle
};
WalkCounts walk_counts();

// Whether a scan of a large directory reads it in batches whose records
// are filled on helper threads too (record_fill.h); on unless turned off.
// Returns the previous setting. And how many such batches have been read,
// counted from the start of the process, and how many helpers there are
// (0: none is ever read so).
bool share_records(bool on);
std::size_t batches_shared();
std::size_t fill_helpers();

// How many workers a walk starts on this machine (0: nothing is read ahead).
std::size_t read_ahead_workers();
// How many it may have once a read has waited for the disk, and how many
// the walk under way may have now (0 without one).
std::size_t read_ahead_workers_when_reads_block();
std::size_t read_ahead_worker_limit();
// Takes every read of the read ahead for one that waited for the disk
// (or not); returns the previous setting.
bool pretend_reads_block(bool on);

// Waits until no worker of the walk under way reads a directory and none
// can start on one.
void wait_for_read_ahead();

}  // namespace vek::posix_testing
