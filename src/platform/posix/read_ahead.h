// The -R walk read ahead (walk_begins in platform.h). While the listing
// writes one directory, worker threads read the directories that the walk
// will list next, each as the listing's own scan of it would: its entries in
// directory order, each record with the listing's fields. The listing stays
// the one thread of control: when its scan of a directory opens, it takes
// that directory's prepared listing only if the directory is still the one
// that was read (listing.h), waits for it if a worker is reading it just
// then, and otherwise reads the directory itself. Admission, order, output
// and messages are the listing's alone.
//
// Order: each directory of the walk has its place, the indexes of the
// subdirectories taken from the top (its key); keys compare as the walk's
// pre-order. A worker takes the waiting directory that comes first, and
// makes its subdirectories known as soon as it has read the names, before
// it reads each entry's status. At most two listings per worker are held
// for the directories before the next waiting one, so the workers stay
// just ahead of the listing instead of racing down the wrong subtrees; a
// directory read early, before its predecessors were known, does not hold
// them back. A directory that the listing reaches first (or whose listing
// is out of date) is read by the listing, the way a worker reads it, and
// its subdirectories are handed on as soon as its names are read. While a
// worker reads the directory that the listing waits for, the listing reads
// the next waiting one in the workers' stead rather than sleep.
//
// Access times: reading a directory may set its access time, and under -u
// its parent's listing shows that time. So when the listing asks for
// access stamps, a directory's subdirectories are read only once its own
// listing has been taken (or read) by the listing, never before its
// records are made: each listing shows the times that the listing alone
// would show.
//
// Groups: where the listing hands the walk its work on groups (walk_begins
// in platform.h), a worker makes the group of each listing that it reads,
// right after the records: admitted, in order, its lines composed, so that
// the listing's thread only checks that the listing serves and writes the
// group's text. Nothing of it is the listing's until it takes the listing.
//
// Stamps: a worker leaves them as host times in the listing, packed when
// they are read: by the worker as it makes the group, where the zone's
// rules are known without the C library's lock (local_time.h); else by the
// listing's thread as it takes each record, and then no group is made
// ahead of a listing that shows stamps. The C library converts to local
// time under one lock for the whole process; on eight workers at once that
// lock cost more than all the rest of their bookkeeping.
//
// Network file systems: there the cost of a walk is the round trips to the
// server, not CPU. The workers are as many as keep enough round trips in
// flight (12, on any number of CPUs, within the descriptor share). Each
// reads a directory and right after it the records of its entries, whose
// status and attributes the client answers from what the directory read
// brought as long as they come within its attribute cache time (actimeo):
// no queue of other directory reads comes between the two. Where the
// times tell nothing (FUSE, /proc, /sys: listing.h), nothing read ahead
// could be served: no worker starts for a walk whose top lies there, and
// no directory below one is read ahead.
//
// Helping: a directory's records are filled in chunks (record_fill.h).
// While a worker fills them, a worker with nothing to start on, and the
// listing when it waits for that directory, take the chunks that are
// left; the directory that the listing waits for is helped first, and the
// sleeping workers are woken for it.
//
// Cost bounds: the workers start when a walk's top is opened and end with
// the walk (a listing without -R, and path expansion, make no thread): on
// a local file system as many as the CPUs that the process may use (at
// most 32), none on a single CPU; once eight of the workers' reads, and at
// least half of them, have waited for the disk (each read blocks from it:
// a cold cache), as many as the descriptor share allows (at most 32), so
// that more reads are in flight. A
// directory of more than Listing::kMostEntries entries is read by the
// listing's own scan, as it goes. The walk is read ahead to a depth of
// 256. Nothing a worker does is seen by the listing unless it takes the
// worker's listing, and the process may end at any moment, workers and
// all; what a worker read beyond the place where the listing ended is only
// the access times of those few directories.
//
// Descriptors: the read ahead's share is a quarter of what the process may
// still open when the walk begins (parking.h), beside the half that open
// searches may hold: its limit less what it holds already, inherited
// descriptors included. Five a worker (four for directories: the one that
// each reads, and those whose subdirectories wait, kept up to three a
// worker; one for an entry that the FAT ioctl opens); with fewer than
// five, no worker starts. Every descriptor of the read ahead is counted,
// and an open beyond the share is not made: the directory is left to the
// listing. Should an open of the listing's thread find no descriptor all
// the same, the read ahead gives every one of its descriptors back before
// the listing gives up any of its own, and reads nothing more in that walk
// (give_up_read_ahead): the listing never lacks a descriptor that the read
// ahead holds. A worker whose open failed for want of one leaves the
// directory to the listing.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/listing.h"

namespace vek::posix {

// A directory's place in the walk: the index, among the entries that the
// walk goes into, of each subdirectory on the way down from the top.
using WalkKey = std::vector<uint32_t>;

// A walk begins whose listings ask for `fields`; `walked_into` tells which
// entries of a listing the walk goes into; its top's times are `top`; the
// groups of the listings read ahead are made by `preparation` (platform.h)
// unless it is nullptr, or the stamps that they show could be packed only
// under the C library's lock (local_time.h). False when there are no
// workers (one CPU on a local file system, too few descriptors, or a top
// whose times tell nothing): then nothing is read ahead.
bool start_read_ahead(SearchFields fields, WalkRule walked_into, DirectoryTimes top,
                      const GroupPreparation* preparation);
// The walk has ended: what was read ahead is dropped, and the workers end
// (one that is reading a directory finishes it first).
void stop_read_ahead();

// The listing read the directory at `key` itself, from the descriptor
// `fd`, whose times are `times`: the workers go on with its subdirectories
// `children`, the names that the walk goes into, in order.
void read_ahead_below(const WalkKey& key, int fd, DirectoryTimes times,
                      const std::vector<std::string>& children);

// The listing of the directory at `key`, which the listing's scan opened
// as `fd` (not yet read) and which `now` describes: the one that a worker
// prepared when it serves for that directory (waiting while a worker reads
// it; *prepared is then set), else one that this call reads from `fd` the
// way a worker does, so that the workers go on below it at once. nullptr
// when it cannot be read
// so (the scan then reads it itself, and hands its subdirectories on with
// read_ahead_below). Everything before `key` in the walk is dropped: the
// listing has gone past it.
std::unique_ptr<Listing> listing_for(const WalkKey& key, const struct stat& now, int fd,
                                     bool* prepared);

// A listing for the caller to fill, and one given back after use.
std::unique_ptr<Listing> spare_listing();
void recycle_listing(std::unique_ptr<Listing> listing);

// How many workers a walk starts now; how many it may have once its reads
// wait for the disk; how many the walk under way may have now (0 without
// one). And (tests) every read taken for one that waited, or not; returns
// the previous setting.
std::size_t read_ahead_workers();
std::size_t read_ahead_workers_when_reads_block();
std::size_t read_ahead_worker_limit();
bool set_reads_block(bool on);

// The listing's thread needs a descriptor that the process cannot give:
// the walk's read ahead stops reading, closes every descriptor that it
// holds (waiting for a worker in the middle of a directory to finish it)
// and serves nothing more in this walk. False when it held none (it stops
// all the same). Called by give_up_a_handle (descriptors.h), never with
// the read ahead's lock held.
bool give_up_read_ahead();

// Waits until no worker reads and none can start (tests).
void wait_for_read_ahead();

}  // namespace vek::posix
