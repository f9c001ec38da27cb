// Parking: how many searches may hold a directory handle at once, and what
// happens beyond that. The -R walk keeps one search open per level, so a
// deep tree would need more descriptors than a process may hold; beyond a
// budget, the search stepped least recently gives its handle up (it is
// parked) and opens its directory again when it goes on, at the same read
// position. The handle of the latest search closed while some are parked is
// kept, as its parent is the one most likely to go on next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/search.h"

namespace vek::posix {

// The clock of the steps: the search stepped least recently is parked first.
inline uint64_t step_clock = 0;

// The open searches that hold their directory's handle, from the one
// stepped least recently to the one stepped last: the next to park is
// found at once, however many searches are open (one for each level of a
// deep walk).
struct Holders {
  Search* oldest = nullptr;
  Search* newest = nullptr;
  std::size_t count = 0;
};
inline Holders holders;

void unlink_holder(Search* search);
void link_newest_holder(Search* search);

// The search has just been stepped: it is the last to be parked. Inline: a
// scan steps once per entry, and is then most often the newest already.
inline void note_stepped(Search* search) {
  search->used = ++step_clock;
  if (search->holding && holders.newest != search) {
    unlink_holder(search);
    link_newest_holder(search);
  }
}

// An open search now holds its directory's handle (it has just opened, or
// gone on after it was parked), or no longer does (it closes).
void note_holding(Search* search);
void note_not_holding(Search* search);

// Parks the searches stepped least recently until one more handle fits in
// the budget.
void make_room();

// (give_up_a_handle, descriptors.h, is defined here: when an open finds no
// descriptor, the read ahead of a walk gives all of its descriptors back
// and reads no more (read_ahead.h), the other handles kept only to save
// work go next, then the searches park one by one, and the budget drops to
// what fits.)

// Takes a parked search back into play; false when its directory cannot be
// had again (or is no longer the same directory), which ends it, and
// *refusal then holds the refusal met on the way, if any.
bool unpark(Search* search, Refusal* refusal);

// The search has just been taken out of the table; its handle may be kept
// for the searches above it.
void note_closed(Search* closed);

// The budget is half of what could still be opened when the descriptor
// limit was raised (raise_descriptor_limit, descriptors.h), 4 to 4096,
// until an open runs short. Sets it (at least 1); returns the previous one.
std::size_t set_handle_budget(std::size_t handles);

}  // namespace vek::posix
