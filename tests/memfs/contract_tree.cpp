// The contract suite's host (tests/contract/contract.h) on the in-memory
// platform: a tree below /t/tree, made in memory as a fixture would make
// it, with the current directory there. Its stamps are UTC, as every
// fixture's.
#include <gtest/gtest.h>

#include <string>

#include "base/calendar.h"
#include "contract/contract.h"
#include "memfs/memfs.h"
#include "platform/common/stamps.h"
#include "platform/platform.h"

namespace vek::contract {
namespace {

constexpr std::string_view kTree = "/t/tree";

// A path as a fixture line writes it: blanks and "{" escaped.
std::string fixture_path(std::string_view path) {
  std::string written;
  for (char c : path) {
    if (c == ' ') written += "{sp}";
    else if (c == '{') written += "{lb}";
    else written.push_back(c);
  }
  return written;
}

std::string inside(std::string_view relative) {
  std::string path(kTree);
  if (!relative.empty()) {
    path.push_back('/');
    path.append(relative);
  }
  return path;
}

void apply(const std::string& line) {
  std::string error;
  EXPECT_TRUE(memfs::apply_fixture_line(line, &error)) << error;
}

void pack_utc(std::time_t seconds, int32_t* date, uint16_t* time) {
  int64_t days = floor_divide(seconds, 86400);
  int64_t second_of_day = seconds - days * 86400;
  CivilDate civil = civil_from_days(days);
  host::PackedStamp packed = host::pack_fields(
      static_cast<int>(civil.year), civil.month, civil.day, static_cast<int>(second_of_day / 3600),
      static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  *date = packed.date;
  *time = packed.time;
}

}  // namespace

const Host& host() {
  // The fixture gives each entry its attributes, a dot name's too.
  static const Host memfs{.one_drive = true,
                          .case_twins = true,
                          .odd_names = true,
                          .dot_names_hidden = false,
                          .links = true,
                          .many_open_searches = true};
  return memfs;
}

struct Tree::State {};

Tree::Tree() : state_(nullptr) {
  std::string error;
  EXPECT_TRUE(memfs::load_fixture("d /t\nd /t/tree\ncwd /t/tree", &error)) << error;
}

Tree::~Tree() { EXPECT_EQ(memfs::open_search_count(), 0) << "a search of the test was left open"; }

std::string Tree::path() const { return std::string(kTree); }
std::string Tree::at(std::string_view relative) const { return inside(relative); }
std::string Tree::root() const { return "/"; }
std::string Tree::top() const { return "/t"; }
std::string Tree::drive() const { return "c:"; }

uint16_t Tree::root_attributes() const {
  SearchRecord* root = memfs::entry_record("/");
  return root == nullptr ? 0 : root->attributes & 0xFF;
}

void Tree::enter(const std::string& path) { apply("cwd " + fixture_path(path)); }

void Tree::dir(std::string_view relative) { apply("d " + fixture_path(inside(relative))); }

void Tree::file(std::string_view relative, uint64_t size) {
  apply("f " + fixture_path(inside(relative)) + " size=" + std::to_string(size));
}

void Tree::attributes(std::string_view relative, uint16_t bits) {
  SearchRecord* record = memfs::entry_record(inside(relative));
  ASSERT_NE(record, nullptr) << relative;
  constexpr uint16_t kSet = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  record->attributes = static_cast<uint16_t>((record->attributes & ~kSet) | (bits & kSet));
}

void Tree::stamps(std::string_view relative, std::time_t write, std::time_t access) {
  SearchRecord* record = memfs::entry_record(inside(relative));
  ASSERT_NE(record, nullptr) << relative;
  pack_utc(write, &record->write_date, &record->write_time);
  pack_utc(access, &record->access_date, &record->access_time);
  record->exact_write = ExactStamp{write, 0};
  record->exact_access = ExactStamp{access, 0};
}

// A link in memory is an entry that says so: to a directory, a directory
// (with nothing in it) of that name; else a file.
void Tree::link(std::string_view relative, std::string_view target) {
  SearchRecord* to = memfs::entry_record(inside(target));
  bool directory = to != nullptr && (to->attributes & kAttrDirectory);
  std::string line = directory ? "d " : "f ";
  line += fixture_path(inside(relative));
  line += " target=";
  line += fixture_path(target);
  apply(line);
}

void Tree::remove(std::string_view relative) {
  EXPECT_TRUE(memfs::remove_entry(inside(relative))) << relative;
}

std::vector<std::string> Tree::read_order(std::string_view relative) const {
  return memfs::read_order(inside(relative));
}

std::vector<std::string> Tree::root_order() const { return memfs::read_order("/"); }

bool Tree::make_unreadable(std::string_view relative) {
  return memfs::make_unreadable(inside(relative));
}

// The tree's own refusals hold in this very process: what the body
// expects is the test's.
void Tree::run_refused(const std::function<void()>& body) { body(); }

}  // namespace vek::contract
