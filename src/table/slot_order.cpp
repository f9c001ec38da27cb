// The order in which find_slot's insertions leave a group (order_as_inserted
// in table.h), worked out once the group is complete.
//
// Inserting every new record at find_slot's place moves pointers for each
// record: quadratic in the size of the group. But the place depends on
// nothing but the table's size and where the new record's tie run lies.
// With `before` records that belong ahead of it and `through` - `before`
// that tie with it, the bisection sees "after" at every slot below
// `before`, a tie in [`before`, `through`) and "before" from `through` on;
// so bisection_slot gives the slot without looking at a record, and the
// whole order follows from ranks:
//
// 1. Sort the records, each with its arrival index, by compare_entries
//    (their keys first, order_key, and where those are equal, the records);
//    each tie run is a range of the final order, named by its first slot.
// 2. In arrival order, a count of the records seen per run start (a
//    Fenwick tree) gives `before` and `through` for each record, and so its
//    place within its run at the time it was inserted.
// 3. Within a run, the record inserted last keeps the place it took; each
//    earlier one takes, among the places that later ones left free, the one
//    at its own place. Walking the records backwards with a second Fenwick
//    tree over the free slots settles every record's final slot.
//
// Work space, from the platform heap and released before returning: three
// 32-bit integers per record, and while sorting a sort key and an index.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "base/records.h"
#include "platform/platform.h"
#include "table/table.h"

namespace vek {
namespace {

// Counts over the positions 0 .. size - 1 (a Fenwick tree), kept in the
// caller's storage of size + 1 integers.
class PositionCounts {
 public:
  PositionCounts(uint32_t* storage, uint32_t size) : tree_(storage), size_(size) {}

  void set_all(uint32_t count) {
    tree_[0] = 0;
    for (uint32_t i = 1; i <= size_; ++i) tree_[i] = count * (i & (0u - i));
  }
  void add(uint32_t position) {
    for (uint32_t i = position + 1; i <= size_; i += i & (0u - i)) ++tree_[i];
  }
  void remove(uint32_t position) {
    for (uint32_t i = position + 1; i <= size_; i += i & (0u - i)) --tree_[i];
  }
  // The sum of the counts at positions 0 .. position - 1.
  uint32_t below(uint32_t position) const {
    uint32_t sum = 0;
    for (uint32_t i = position; i > 0; i -= i & (0u - i)) sum += tree_[i];
    return sum;
  }
  // The position that holds the k-th counted item (k from 1), for counts of
  // 0 and 1: the smallest position whose prefix sum through it reaches k.
  uint32_t position_of(uint32_t k) const {
    uint32_t position = 0;
    for (uint32_t step = std::bit_floor(size_); step != 0; step >>= 1) {
      if (position + step <= size_ && tree_[position + step] < k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position;
  }

 private:
  uint32_t* tree_;
  uint32_t size_;
};

// A record's sort key beside its arrival index: most comparisons are of
// keys alone, without reaching the record and its name.
struct Ranked {
  OrderKey key;
  uint32_t arrival;
};

// Moves each entries[i] to slot[i]; slot is a permutation, used up.
void move_to_slots(FileEntry** entries, uint32_t* slot, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    while (slot[i] != i) {
      uint32_t j = slot[i];
      std::swap(entries[i], entries[j]);
      std::swap(slot[i], slot[j]);
    }
  }
}

}  // namespace

uint32_t bisection_slot(uint32_t entry_count, uint32_t before, uint32_t through) {
  uint32_t lo = 0;
  uint32_t hi = entry_count;
  uint32_t last = entry_count;
  for (;;) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (mid == last) return hi;
    last = mid;
    if (mid < before) {
      lo = mid;  // the probed record belongs ahead of the new one
    } else if (mid < through) {
      return mid;  // a tie
    } else {
      hi = mid;
    }
  }
}

bool order_as_inserted(FileEntry** entries, uint32_t count) {
  if (count < 2) return true;
  auto* space =
      static_cast<uint32_t*>(heap_allocate((3 * std::size_t{count} + 1) * sizeof(uint32_t)));
  if (space == nullptr) return false;
  // Each record with its arrival index, for the sort: the comparisons reach
  // the records without going through the table.
  auto* ranked = static_cast<Ranked*>(heap_allocate(std::size_t{count} * sizeof(Ranked)));
  if (ranked == nullptr) {
    heap_release(space);
    return false;
  }
  // Per arrival index: `place` is each record's place within its run when
  // it was inserted, then its final slot; `run_start` the first slot of its
  // tie run in the final order.
  uint32_t* place = space;
  uint32_t* run_start = space + count;
  PositionCounts counts(space + 2 * std::size_t{count}, count);

  for (uint32_t i = 0; i < count; ++i) ranked[i] = {order_key(*entries[i]), i};
  std::sort(ranked, ranked + count, [entries](const Ranked& a, const Ranked& b) {
    if (!(a.key == b.key)) return a.key < b.key;
    return compare_entries(*entries[a.arrival], *entries[b.arrival]) < 0;
  });
  auto tied = [&](uint32_t j) {
    return j > 0 && ranked[j - 1].key == ranked[j].key &&
           compare_entries(*entries[ranked[j - 1].arrival], *entries[ranked[j].arrival]) == 0;
  };
  bool ties = false;
  for (uint32_t j = 1; j < count && !ties; ++j) ties = tied(j);
  if (!ties) {
    // Every run holds one record: the sorted order is the final one,
    // gathered in the work space (room for a pointer per record) and
    // copied back.
    static_assert(sizeof(FileEntry*) <= 3 * sizeof(uint32_t));
    auto* ordered = reinterpret_cast<FileEntry**>(space);
    for (uint32_t j = 0; j < count; ++j) ordered[j] = entries[ranked[j].arrival];
    std::copy(ordered, ordered + count, entries);
    heap_release(ranked);
    heap_release(space);
    return true;
  }
  uint32_t start = 0;
  for (uint32_t j = 0; j < count; ++j) {
    if (!tied(j)) start = j;
    run_start[ranked[j].arrival] = start;
  }
  heap_release(ranked);

  counts.set_all(0);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t before = counts.below(run_start[i]);
    uint32_t through = counts.below(run_start[i] + 1);
    place[i] = bisection_slot(i, before, through) - before;
    counts.add(run_start[i]);
  }

  // Backwards: the later records of a run have taken their final slots, and
  // a record's place within the run counts the slots still free there.
  counts.set_all(1);
  for (uint32_t i = count; i-- > 0;) {
    uint32_t slot = counts.position_of(counts.below(run_start[i]) + place[i] + 1);
    counts.remove(slot);
    place[i] = slot;
  }
  move_to_slots(entries, place, count);
  heap_release(space);
  return true;
}

}  // namespace vek
