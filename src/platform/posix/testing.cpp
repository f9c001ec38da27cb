// The tests' switches (testing.h), each handed to the part that it sets.
#include "platform/posix/testing.h"

#include <utility>

#include "platform/posix/attribute_sources.h"
#include "platform/posix/parking.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/record_fill.h"
#include "platform/posix/resolution.h"
#include "platform/posix/search.h"
#include "platform/posix/walk.h"

namespace vek::posix_testing {

// Each function passes its call on to the posix part that owns the setting or count, and no state
// is kept here.
bool use_path_attribute_reads(bool on) { return posix::set_path_attribute_reads(on); }

uint64_t attribute_calls() { return posix::attribute_calls(); }

void forget_attribute_mounts() { posix::forget_attribute_mounts(); }

void take_mount_for(dev_t device, uint32_t file_system_type) {
  posix::set_mount_type(device, file_system_type);
}

std::size_t set_handle_budget(std::size_t handles) { return posix::set_handle_budget(handles); }

void forget_resolved_directories() { posix::forget_resolved_directories(); }

WalkCounts walk_counts() {
  posix::WalkCounts counts = posix::walk_counts();
  // Filled by position, so the order must follow the fields of WalkCounts in testing.h; all are
  // std::size_t, and the compiler would not notice two swapped.
  return WalkCounts{counts.listings_prepared, counts.listings_read, counts.subdirectory_scans_kept,
                    counts.subdirectory_scans_read, counts.handles_handed_on};
}

// A scan already reading in batches goes on so after this is turned off, since next_match asks
// starts_batches only until batched is set.
bool share_records(bool on) { return std::exchange(posix::sharing_records, on); }

// A running total, to be compared before and after a scan: read_batch adds one for a batch with
// names in it, none for the empty read at the end.
std::size_t batches_shared() { return posix::batches_shared; }

std::size_t fill_helpers() { return posix::fill_helpers(); }

std::size_t read_ahead_workers() { return posix::read_ahead_workers(); }

std::size_t read_ahead_workers_when_reads_block() {
  return posix::read_ahead_workers_when_reads_block();
}

std::size_t read_ahead_worker_limit() { return posix::read_ahead_worker_limit(); }

bool pretend_reads_block(bool on) { return posix::set_reads_block(on); }

void wait_for_read_ahead() { posix::wait_for_read_ahead(); }

}  // namespace vek::posix_testing
