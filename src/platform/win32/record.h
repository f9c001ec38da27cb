// A search result from the system's find data: every field comes from the
// data that the directory search returns, without a call per entry.
// - The attribute bits are the system's own: read-only, hidden, system,
//   directory, archive (and device, should the system ever set it). A name
//   that begins with "." is not hidden here by that alone: Windows keeps the
//   hidden bit itself.
// - An entry that stands for another name (a symbolic link, a junction or
//   mount point: a reparse point whose tag has the name-surrogate bit, or
//   one that the system reports without a tag) carries kAttrLink, so the -R
//   walk never descends into it. Its other bits and its size are those of
//   the link itself, as the system lists them: a link to a directory has
//   the directory bit. Other reparse points (files held by a cloud
//   provider, deduplicated files) keep their contents and are ordinary
//   entries.
// - Sizes are 64-bit; a directory reports 0.
// - Stamps as in stamps.h, filled only when the search's fields ask for
//   them; the exact ones are the find data's file times, to their 100 ns.
// - A link's target is not in the find data: the search reads it
//   (read_link_target) when its fields ask for it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace vek::win32 {

void fill_record(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record);
// The target of the link at `path` (a long-path form) as its reparse data
// spells it: a symbolic link's print name (else its substitute name), a
// junction's; empty when it cannot be read or is of another kind.
void read_link_target(const std::wstring& path, std::string* target);
// The same, but for the name, which the caller has put in the record.
void fill_all_but_name(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record);

}  // namespace vek::win32
