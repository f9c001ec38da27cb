// Parking of search handles beyond a budget (parking.h).
#include "platform/posix/parking.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/common/search_path.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/resolution.h"
#include "platform/posix/search.h"

namespace vek::posix {
namespace {

struct Budget {
  bool set = false;  // handles holds the budget
  std::size_t handles = 0;
  std::size_t parked = 0;  // open searches that gave their handle up
  // The handle of the search closed last, while some were parked.
  Fd last_closed;
  DirectoryName last_closed_key;
  DirectoryText text;  // for the resolution of a parked search's path
};

Budget& budget() {
  static Budget* b = new Budget;  // never destroyed: outlives every caller
  return *b;
}

// The budget of handles: half of what could still be opened when the limit
// was raised (descriptors inherited, or opened before, count against the
// limit too), the rest left to lookups, to the read ahead and to whatever
// the process holds besides.
std::size_t& handle_budget() {
  Budget& b = budget();
  if (!b.set) {
    b.set = true;
    b.handles = std::clamp<std::size_t>(raise_descriptor_limit().free_when_raised / 2, 4, 4096);
  }
  return b.handles;
}

std::size_t handles_held() { return holders.count; }

bool any_parked() { return budget().parked > 0; }

void park(Search* search) {
  search_identity(*search);
  if (search->scanning) search->position = ::lseek(search->directory.get(), 0, SEEK_CUR);
  note_not_holding(search);
  search->directory.reset();
  search->parked = true;
  ++budget().parked;
}

// The parked search's directory again, opened for reading: up from the
// handle of the search closed last when that was below it, else by its
// path. Either way it must be the same directory as before; a directory on
// the way that refused is noted in *refusal.
Fd reopen_parked(Search* search, Refusal* refusal) {
  Budget& b = budget();
  const std::optional<Identity>& identity = search->identity;
  if (!identity) return Fd();
  const DirectoryName& key = search->key;
  std::string_view text = key.view();
  if (b.last_closed.valid() && b.last_closed_key.components > key.components &&
      b.last_closed_key.text.compare(0, text.size(), text) == 0) {
    Borrowed below(b.last_closed.get());
    int from = b.last_closed.get();
    Fd up(open_retrying([from] { return ::openat(from, "..", kOpenDirectory); }));
    for (std::size_t i = key.components + 1; up.valid() && i < b.last_closed_key.components; ++i) {
      int next = up.get();
      up = Fd(open_retrying([next] { return ::openat(next, "..", kOpenDirectory); }));
    }
    if (up.valid() && identity_of(up.get()) == identity) return up;
  }
  std::string pattern = std::string(text) + "*";  // the path's parts point into it
  host::SearchPath path = host::parse_search_path(pattern);
  build_directory_text(path, &b.text);
  Place place;
  Fd again;
  if (resolve_directories(b.text, path, true, &place) == Resolved::kFound)
    again = readable_handle(&place);
  *refusal = place.refusal;
  if (!again.valid() || identity_of(again.get()) != identity) return Fd();
  return again;
}

// The search stepped least recently that holds a handle which nothing
// stands on, or nullptr.
Search* oldest_holding_a_handle() {
  for (Search* search = holders.oldest; search != nullptr; search = search->stepped_after)
    if (!search->stepping && !is_borrowed(search->directory.get())) return search;
  return nullptr;
}

}  // namespace

void unlink_holder(Search* search) {
  Search* before = search->stepped_before;
  Search* after = search->stepped_after;
  (before != nullptr ? before->stepped_after : holders.oldest) = after;
  (after != nullptr ? after->stepped_before : holders.newest) = before;
  search->stepped_before = search->stepped_after = nullptr;
}

void link_newest_holder(Search* search) {
  search->stepped_before = holders.newest;
  search->stepped_after = nullptr;
  (holders.newest != nullptr ? holders.newest->stepped_after : holders.oldest) = search;
  holders.newest = search;
}

void note_holding(Search* search) {
  if (search->holding || !search->directory.valid()) return;
  search->holding = true;
  link_newest_holder(search);
  ++holders.count;
}

void note_not_holding(Search* search) {
  if (!search->holding) return;
  search->holding = false;
  unlink_holder(search);
  --holders.count;
}

void make_room() {
  while (handles_held() >= handle_budget()) {
    Search* oldest = oldest_holding_a_handle();
    if (oldest == nullptr) return;
    park(oldest);
  }
}

bool give_up_a_handle() {
  Budget& b = budget();
  // The read ahead only saves work; the listing's descriptors come first.
  if (give_up_read_ahead()) return true;
  if (give_up_resolved_directory()) return true;
  if (give_up_listing_handle()) return true;
  if (b.last_closed.valid() && !is_borrowed(b.last_closed.get())) {
    b.last_closed.reset();
    return true;
  }
  if (give_up_root_lookup()) return true;
  Search* oldest = oldest_holding_a_handle();
  if (oldest == nullptr) return false;
  park(oldest);
  // Fewer handles fit than the budget said: from now on the searches park
  // before they run out.
  handle_budget() = std::max<std::size_t>(1, handles_held());
  return true;
}

bool unpark(Search* search, Refusal* refusal) {
  make_room();
  Fd again = reopen_parked(search, refusal);
  if (!again.valid()) return false;
  if (search->scanning && ::lseek(again.get(), search->position, SEEK_SET) < 0) return false;
  search->directory = std::move(again);
  search->parked = false;
  --budget().parked;
  note_holding(search);
  return true;
}

void note_closed(Search* closed) {
  Budget& b = budget();
  note_not_holding(closed);
  if (closed->parked) --b.parked;
  b.last_closed.reset();
  if (!any_parked() || !closed->scanning || !closed->directory.valid()) return;
  try {
    b.last_closed_key.text.assign(closed->key.view());
  } catch (const std::bad_alloc&) {
    return;  // kept only to save work
  }
  b.last_closed = std::move(closed->directory);
  b.last_closed_key.components = closed->key.components;
}

std::size_t set_handle_budget(std::size_t handles) {
  return std::exchange(handle_budget(), handles);
}

}  // namespace vek::posix
