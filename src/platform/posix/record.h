// An entry of a directory becomes a search record: its type and mode bits,
// size, stamps, and the DOS attributes and creation time that its file
// system keeps (attribute_sources.h).
//
// What a record costs: one statx relative to the search's directory handle
// (two for a symbolic link, which shows its target) and one read of the
// stored attributes relative to the same handle (user.DOSATTRIB by
// getxattrat on most file systems; see attribute_sources.h for the others),
// with one fstatfs per directory when its first entry needs stored
// attributes. A search that asks for names only reads neither for an entry
// whose type the directory read already tells. A link's target, when it is
// asked for, is one readlinkat more for each symbolic link.
//
// A directory reports size 0, as it did on the original file system: its
// host size (a block or more) would only inflate the "total" of a listing.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix/attribute_sources.h"

namespace vek::posix {

// What a search reads of each entry, from its fields and its mask.
struct Wanted {
  bool metadata = true;     // statx: mode, size, stamps
  bool stored_bits = true;  // the stored attributes
  bool write = true;        // the stamps
  bool access = true;
  bool creation = true;
  bool exact = false;        // the three stamps as the volume keeps them
  bool link_target = false;  // a symbolic link's target
};

Wanted wanted_for(SearchFields fields, uint16_t mask);

enum class Outcome {
  kFilled,
  kNameOnly,  // the metadata could not be read (a directory not searchable)
  kVanished,  // no such entry (any more)
};

// A record's stamps as host times (seconds since 1970), for a caller that
// packs them later: the read ahead's workers leave the conversion to local
// time to the listing's thread (read_ahead.h says why).
struct HostStamps {
  std::time_t write = 0, access = 0, creation = 0;
  bool has_write = false, has_access = false, has_creation = false;
};

// Fills *record for the entry `name` of the directory `dirfd`, whose stored
// attributes come from `source`; `type` is the directory read's type for
// it (DT_UNKNOWN when there was none). The record's name keeps its storage.
// With `stamps`, the record's stamps are left 0 and their host times go
// there instead.
Outcome fill_record(DirectorySource* source, int dirfd, const char* name, unsigned char type,
                    const Wanted& wanted, SearchRecord* record, HostStamps* stamps = nullptr);

// Sets the record's stamps from the host times that fill_record left in
// `stamps`, as fill_record without them would have set them (on the
// listing's thread, where the zone is not known: local_time.h).
void pack_stamps(const HostStamps& stamps, SearchRecord* record);

}  // namespace vek::posix
