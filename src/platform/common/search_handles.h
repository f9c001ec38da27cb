// The open searches by handle, the same for every implementation of the
// platform layer:
// - A handle is its search's slot + 1, so that neither 0 nor
//   kNewSearchHandle (0xFFFF) is ever one: at most kMostSearches (0xFFFE)
//   searches are open at once, and the next is refused (kTooManyOpenFiles).
// - A new search takes the lowest free slot: the handles of closed searches
//   are given out again, so a run may open and close any number of them.
// - A handle that names no open search (0, one never given, one closed) is
//   invalid: find() answers nullptr, and the services kInvalidHandle.
// What a search holds is each implementation's own (Search).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <queue>
#include <vector>

#include "platform/platform.h"

namespace vek::host {

template <typename Search>
class SearchHandles {
 public:
  static constexpr std::size_t kMostSearches = 0xFFFE;

  // The handle that the next search to open takes; 0 when kMostSearches
  // are open already.
  SearchHandle next_handle() const {
    std::size_t slot = free_.empty() ? open_.size() : free_.top();
    return slot < kMostSearches ? static_cast<SearchHandle>(slot + 1) : 0;
  }

  // Makes room for the next search, so that open() needs no memory; may
  // throw std::bad_alloc, leaving the table as it was.
  void reserve_next() {
    // Grown as a vector grows, twice at a time: opening n searches costs
    // in proportion to n.
    if (free_.empty() && open_.size() == open_.capacity())
      open_.reserve(open_.empty() ? 8 : 2 * open_.size());
  }

  // Opens `search` under next_handle(), which must not be 0, after
  // reserve_next(); needs no memory.
  SearchHandle open(std::unique_ptr<Search> search) {
    std::size_t slot = free_.empty() ? open_.size() : free_.top();
    if (slot == open_.size()) open_.emplace_back();
    else free_.pop();
    open_[slot] = std::move(search);
    ++open_count_;
    return static_cast<SearchHandle>(slot + 1);
  }

  // The open search of that handle, or nullptr.
  Search* find(SearchHandle handle) const {
    std::size_t slot = static_cast<std::size_t>(handle) - 1;
    if (handle == 0 || slot >= open_.size()) return nullptr;
    return open_[slot].get();
  }

  // Takes the search of that handle out of the table and hands it back
  // (nullptr when the handle is invalid); needs no memory. When there is
  // no room to note the slot as free, it stays unused.
  std::unique_ptr<Search> close(SearchHandle handle) {
    if (find(handle) == nullptr) return nullptr;
    std::size_t slot = static_cast<std::size_t>(handle) - 1;
    std::unique_ptr<Search> closed = std::move(open_[slot]);
    --open_count_;
    try {
      free_.push(slot);
    } catch (const std::bad_alloc&) {
    }
    return closed;
  }

  std::size_t open_count() const { return open_count_; }

  // The slots, by handle - 1; a free one is empty.
  const std::vector<std::unique_ptr<Search>>& slots() const { return open_; }

 private:
  std::vector<std::unique_ptr<Search>> open_;
  std::size_t open_count_ = 0;
  // The free slots below open_.size(), the lowest first.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> free_;
};

}  // namespace vek::host
