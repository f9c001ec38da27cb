// Micro-benchmarks of the listing's inner loops: filling the entry table and
// putting it in order, composing display names under -b and on a terminal
// (bytes and UTF-8), the pieces of a -j line, and matching wildcard
// patterns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/records.h"
#include "cmdline/expansion.h"
#include "output/output.h"
#include "table/table.h"

namespace {

using vek::SearchRecord;

std::vector<SearchRecord> records(int count) {
  std::vector<SearchRecord> found(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%06d.TXT", i);
    found[static_cast<std::size_t>(i)].name = name;
    found[static_cast<std::size_t>(i)].size = static_cast<uint64_t>(i) * 100;
  }
  return found;
}

void release_table() {
  for (int i = 0; i < vek::listing.entry_count; ++i) vek::release_entry(vek::listing.entries[i]);
  vek::listing.entry_count = 0;
  vek::listing.column_width = 0;
}

enum class Order { kAscending, kDescending, kRandom };

// A group of state.range(0) entries, admitted and put in order.
void fill_table(benchmark::State& state, Order order) {
  auto count = static_cast<int>(state.range(0));
  std::vector<SearchRecord> found = records(count);
  if (order == Order::kDescending) std::reverse(found.begin(), found.end());
  if (order == Order::kRandom) std::shuffle(found.begin(), found.end(), std::mt19937(42));
  for (auto _ : state) {
    for (const SearchRecord& r : found) vek::add_entry(r);
    vek::order_entries();
    benchmark::DoNotOptimize(vek::listing.entries);
    release_table();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_AddEntryAscending(benchmark::State& state) { fill_table(state, Order::kAscending); }
void BM_AddEntryDescending(benchmark::State& state) { fill_table(state, Order::kDescending); }
void BM_AddEntryRandom(benchmark::State& state) { fill_table(state, Order::kRandom); }
BENCHMARK(BM_AddEntryAscending)->Arg(1024);
BENCHMARK(BM_AddEntryDescending)->Arg(1024);
BENCHMARK(BM_AddEntryRandom)->Arg(1024)->Arg(100000);

// Under -t with ten stamps among the entries, so that ties decide most
// places.
void BM_AddEntryFewStamps(benchmark::State& state) {
  auto count = static_cast<int>(state.range(0));
  std::vector<SearchRecord> found = records(count);
  std::mt19937 random(7);
  for (SearchRecord& r : found) r.write_date = static_cast<uint16_t>(8000 + random() % 10);
  vek::options.opt_t = 1;
  for (auto _ : state) {
    for (const SearchRecord& r : found) vek::add_entry(r);
    vek::order_entries();
    benchmark::DoNotOptimize(vek::listing.entries);
    release_table();
  }
  vek::options.opt_t = 0;
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddEntryFewStamps)->Arg(1024)->Arg(100000);

void BM_DisplayNameRendered(benchmark::State& state) {
  vek::options.opt_b = 1;
  SearchRecord found;
  found.name = "Report\tdraft \xE9t\xE9 2026 (final).TXT";
  for (auto _ : state) {
    char* name = vek::build_display_name(found);
    benchmark::DoNotOptimize(name);
    vek::heap_release(name);
  }
  vek::options.opt_b = 0;
}
BENCHMARK(BM_DisplayNameRendered);

// A name in UTF-8 (accents, ideographs, a tab) under -q, on a terminal,
// where names are bytes (0) and where they are UTF-8 (1): the rendering,
// the masking of the controls and the width in columns of add_entry.
void BM_DisplayNameOnATerminal(benchmark::State& state) {
  vek::options.opt_q = 1;
  vek::listing.output_is_character_device = 1;
  vek::listing.locale_is_utf8 = static_cast<uint8_t>(state.range(0));
  SearchRecord found;
  found.name = "R\xC3\xA9sum\xC3\xA9\t\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E draft 2026 (final).TXT";
  for (auto _ : state) {
    char* name = vek::build_display_name(found);
    benchmark::DoNotOptimize(vek::display_width(name));
    vek::heap_release(name);
  }
  vek::options.opt_q = 0;
  vek::listing.output_is_character_device = 0;
  vek::listing.locale_is_utf8 = 0;
}
BENCHMARK(BM_DisplayNameOnATerminal)->Arg(0)->Arg(1);

// The pieces of a -j line: a path of ASCII, one with characters of UTF-8
// and a control (1), and a stamp.
void BM_JsonString(benchmark::State& state) {
  const std::string path =
      state.range(0) == 0 ? "./Projects/vek/src/platform/posix/read_ahead.cpp"
                          : "./R\xC3\xA9sum\xC3\xA9s/\xE6\x97\xA5\xE6\x9C\xAC\tdraft (final).TXT";
  std::string line;
  for (auto _ : state) {
    line.clear();
    benchmark::DoNotOptimize(vek::append_json_string(&line, path));
  }
}
BENCHMARK(BM_JsonString)->Arg(0)->Arg(1);

void BM_Rfc3339(benchmark::State& state) {
  std::string line;
  int64_t seconds = 1700000000;
  for (auto _ : state) {
    line.clear();
    vek::append_rfc3339(&line, vek::ExactStamp{seconds, 123456789}, 3600);
    seconds += 86400 * 37 + 11;  // another day each time
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_Rfc3339);

void BM_MatchManyStars(benchmark::State& state) {
  std::string name(200, 'a');
  name += ".txt";
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*b*.c";
  for (auto _ : state) benchmark::DoNotOptimize(vek::match_pattern(pattern.c_str(), name.c_str()));
}
BENCHMARK(BM_MatchManyStars);

void BM_MatchLongName(benchmark::State& state) {
  std::string name(250, 'x');
  const std::string pattern = "*x*x*[a-z]*?.*";
  for (auto _ : state) benchmark::DoNotOptimize(vek::match_pattern(pattern.c_str(), name.c_str()));
}
BENCHMARK(BM_MatchLongName);

}  // namespace

BENCHMARK_MAIN();
