// The -R walk on the real file system, as the listing makes it (walk_begins):
// each directory read once for its listing and its subdirectories, and the
// walk read ahead on worker threads. Whatever the layer serves from memory,
// every search returns what it returns without a walk; a directory that
// changed after it was read is read again; and no thread runs before a walk
// begins.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/testing.h"
#include "platform_test_support.h"
#include "support/test_support.h"

namespace vek {
namespace {

using vek::testing::TempDir;

// The walk's rule, as the driver has it.
bool walked_into(const SearchRecord& found) {
  return !found.name.empty() && found.name[0] != '.' && (found.attributes & kAttrDirectory) &&
         found.name.find('\\') == std::string::npos && !(found.attributes & kAttrLink);
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct Listed {
  std::string path;
  std::vector<SearchRecord> listing;
  std::vector<SearchRecord> subdirectories;
};

// Every search of the walk from `top`, made as the listing makes them: the
// listing scan of a directory, then its subdirectory scan, going into each
// directory that the rule admits before the scan goes on. `before` runs
// before each listing scan and each subdirectory scan opens (with the path,
// and whether it is the subdirectory scan).
//
// With `preparation`, a listing scan whose group was made ahead
// (prepared_group) is listed from the group, which holds a copy of the
// records given to it (PreparedRecords), and is at its end.
struct PreparedRecords {
  std::vector<SearchRecord> records;
  std::thread::id made_on;
};

std::vector<Listed> walk(const std::string& top, SearchFields fields, bool announced,
                         const std::function<void(const std::string&, bool)>& before = {},
                         const GroupPreparation* preparation = nullptr,
                         std::size_t* groups = nullptr) {
  std::vector<Listed> walked;
  auto scan = [&](const std::string& path, SearchFields scan_fields, bool subdirectories,
                  std::vector<SearchRecord>* out, SearchHandle* handle) {
    if (before) before(path, subdirectories);
    SearchRecord record;
    *handle = kNewSearchHandle;
    if (DosFindFirst(path + "/*.*", handle, kSearchAll, &record, scan_fields) != 0) return false;
    out->push_back(record);
    return true;
  };
  auto list = [&](const std::string& path) {
    walked.push_back(Listed{path, {}, {}});
    SearchHandle handle;
    if (!scan(path, fields, false, &walked.back().listing, &handle)) return;
    SearchRecord record;
    if (const void* group = prepared_group(handle)) {
      EXPECT_NE(preparation, nullptr);
      walked.back().listing = static_cast<const PreparedRecords*>(group)->records;
      if (groups != nullptr) ++*groups;
      // Closed at once, as the listing does, or stepped to its end first.
      if (walked.size() % 2 == 0) {
        EXPECT_EQ(DosFindNext(handle, &record), kErrorNoMoreFiles);
      }
      EXPECT_EQ(DosFindClose(handle), 0);
      return;
    }
    while (DosFindNext(handle, &record) == 0) walked.back().listing.push_back(record);
    EXPECT_EQ(DosFindClose(handle), 0);
  };
  struct Level {
    std::string path;
    std::size_t listed;
    SearchHandle handle;
    bool fresh = true;
  };
  if (announced) walk_begins(fields, walked_into, preparation);
  list(top);
  std::vector<Level> levels;
  auto open_level = [&](const std::string& path) {
    Level level{path, walked.size() - 1, kNewSearchHandle};
    auto subdirectory_fields =
        static_cast<SearchFields>(kSearchFieldsNames | kSearchHintSubdirectories);
    if (scan(path, subdirectory_fields, true, &walked[level.listed].subdirectories, &level.handle))
      levels.push_back(level);
  };
  open_level(top);
  while (!levels.empty()) {
    Level& level = levels.back();
    std::vector<SearchRecord>& found = walked[level.listed].subdirectories;
    if (!level.fresh) {
      SearchRecord record;
      if (DosFindNext(level.handle, &record) != 0) {
        EXPECT_EQ(DosFindClose(level.handle), 0);
        levels.pop_back();
        continue;
      }
      found.push_back(record);
    }
    level.fresh = false;
    if (!walked_into(found.back())) continue;
    std::string sub = lower(level.path + "/" + found.back().name);
    list(sub);
    open_level(sub);
  }
  if (announced) walk_ends();
  return walked;
}

void expect_same_record(const SearchRecord& a, const SearchRecord& b, const std::string& where) {
  EXPECT_EQ(a.name, b.name) << where;
  EXPECT_EQ(a.attributes, b.attributes) << where << " " << a.name;
  EXPECT_EQ(a.size, b.size) << where << " " << a.name;
  EXPECT_EQ(a.allocated_size, b.allocated_size) << where << " " << a.name;
  EXPECT_EQ(a.write_date, b.write_date) << where << " " << a.name;
  EXPECT_EQ(a.write_time, b.write_time) << where << " " << a.name;
  EXPECT_EQ(a.access_date, b.access_date) << where << " " << a.name;
  EXPECT_EQ(a.access_time, b.access_time) << where << " " << a.name;
  EXPECT_EQ(a.creation_date, b.creation_date) << where << " " << a.name;
  EXPECT_EQ(a.creation_time, b.creation_time) << where << " " << a.name;
  EXPECT_EQ(a.exact_write, b.exact_write) << where << " " << a.name;
  EXPECT_EQ(a.exact_access, b.exact_access) << where << " " << a.name;
  EXPECT_EQ(a.exact_creation, b.exact_creation) << where << " " << a.name;
  EXPECT_EQ(a.link_target, b.link_target) << where << " " << a.name;
}

// The entries of a subdirectory scan that the walk goes into: all that a
// subdirectory scan of a walk delivers (it leaves the others out).
std::vector<SearchRecord> walked_ones(const std::vector<SearchRecord>& records) {
  std::vector<SearchRecord> walked;
  for (const SearchRecord& r : records)
    if (walked_into(r)) walked.push_back(r);
  return walked;
}

// The walk `b` (announced) against `a`: the same listings, and of each
// subdirectory scan exactly the entries of `a`'s that the walk goes into.
void expect_same_walk(const std::vector<Listed>& a, const std::vector<Listed>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].path, b[i].path);
    ASSERT_EQ(a[i].listing.size(), b[i].listing.size()) << a[i].path;
    for (std::size_t j = 0; j < a[i].listing.size(); ++j)
      expect_same_record(a[i].listing[j], b[i].listing[j], a[i].path);
    std::vector<SearchRecord> walked = walked_ones(a[i].subdirectories);
    ASSERT_EQ(walked.size(), b[i].subdirectories.size()) << a[i].path;
    for (std::size_t j = 0; j < walked.size(); ++j)
      expect_same_record(walked[j], b[i].subdirectories[j], a[i].path + " (walk)");
  }
}

std::vector<std::string> names_of(const std::vector<SearchRecord>& records) {
  std::vector<std::string> n;
  for (const SearchRecord& r : records) n.push_back(r.name);
  return n;
}

// The change times of a directory made just now lie in the clock's current
// tick; the layer keeps no listing of such a directory (it could change
// again unseen). Past the tick, it does; on a file system that keeps
// coarser times, two seconds later.
void let_the_clock_tick(const std::string& dir) {
  struct statfs fs;
  bool fine =
      ::statfs(dir.c_str(), &fs) == 0 && (fs.f_type == 0xEF53 || fs.f_type == 0x01021994 ||
                                          fs.f_type == 0x58465342 || fs.f_type == 0x9123683E);
  struct timespec tick;
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  struct timespec pause = {fine ? 0 : 2, 2 * tick.tv_nsec + 1000000};
  ::nanosleep(&pause, nullptr);
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // The layer keeps one handle of the root open once it has used it.
    vek::testing::find_all("/.");
    descriptors_ = vek::testing::open_descriptor_count();
  }
  void TearDown() override {
    // Once a walk has ended, nothing of it is left open: every worker has
    // ended, and every directory whose subdirectories waited is closed.
    posix_testing::forget_resolved_directories();
    EXPECT_EQ(vek::testing::open_descriptor_count(), descriptors_);
  }
  // A tree with a bit of everything a record holds, wide enough to keep
  // several workers busy.
  void make_tree() {
    tmp.mkdir("top");
    tmp.file("top/plain.txt", "12345");
    tmp.file("top/.dot", "x");
    tmp.file("top/readonly", "ro", 0444);
    tmp.file("top/hidden");
    tmp.set_attribute("top/hidden", std::string("0x2\0", 4));
    tmp.file("top/system");
    tmp.set_attribute("top/system", std::string("0x24\0", 5));
    tmp.symlink("plain.txt", "top/link");
    tmp.symlink("nowhere", "top/dangling");
    tmp.mkdir("top/.dotdir");
    tmp.mkdir("top/.dotdir/inside");
    tmp.symlink("sub0", "top/dirlink");
    tmp.stamp("top/plain.txt", vek::testing::utc_seconds(1999, 12, 31, 23, 59, 58),
              vek::testing::utc_seconds(2001, 2, 3, 4, 5, 6));
    for (int i = 0; i < 12; ++i) {
      std::string sub = "top/Sub" + std::to_string(i);
      tmp.mkdir(sub);
      tmp.file(sub + "/F" + std::to_string(i), std::string(static_cast<std::size_t>(i), 'x'));
      tmp.mkdir(sub + "/deeper");
      tmp.file(sub + "/deeper/leaf");
      // What -j reads beside: a link's target, the kind of a fifo.
      tmp.symlink("../F" + std::to_string(i), sub + "/deeper/up");
      ASSERT_EQ(::mkfifoat(tmp.fd(), (sub + "/fifo").c_str(), 0644), 0);
      if (i % 3 == 0) {
        tmp.mkdir(sub + "/Hidden");
        tmp.set_attribute(sub + "/Hidden", std::string("0x12\0", 5));
        tmp.file(sub + "/Hidden/in");
      }
    }
    let_the_clock_tick(tmp.path());
  }
  TempDir tmp;
  int descriptors_ = 0;
};

TEST_F(Walk, EverySearchReturnsWhatItReturnsWithoutAWalk) {
  make_tree();
  const SearchFields listing_fields[] = {
      kSearchFieldsAll,
      kSearchFieldsNames,
      kSearchFieldsStored,
      static_cast<SearchFields>(kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored |
                                kSearchFieldsWriteStamp),
      static_cast<SearchFields>(kSearchFieldsSizes | kSearchFieldsCreationStamp),
      // The -j listing's, and with -t.
      static_cast<SearchFields>(kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored |
                                kSearchFieldsExactStamps | kSearchFieldsLinkTarget),
      static_cast<SearchFields>(kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored |
                                kSearchFieldsExactStamps | kSearchFieldsLinkTarget |
                                kSearchFieldsWriteStamp),
  };
  // Reading a directory for the first time may set its access time, which
  // the listings show: one walk before the ones compared.
  walk(tmp.at("top"), kSearchFieldsNames, false);
  for (SearchFields fields : listing_fields) {
    SCOPED_TRACE(fields);
    std::vector<Listed> plain = walk(tmp.at("top"), fields, false);
    posix_testing::WalkCounts before = posix_testing::walk_counts();
    // The workers are let finish before each listing scan, so that every
    // directory but the top has been read ahead when its turn comes.
    std::vector<Listed> announced =
        walk(tmp.at("top"), fields, true, [](const std::string&, bool subdirectories) {
          if (!subdirectories) posix_testing::wait_for_read_ahead();
        });
    posix_testing::WalkCounts after = posix_testing::walk_counts();
    ASSERT_EQ(plain.size(), 1u + 12 + 12 + 4);
    expect_same_walk(plain, announced);
    // What -j asks for is there, not only alike: the exact stamps of every
    // entry, and each link's target.
    if (fields & kSearchFieldsLinkTarget) {
      std::size_t links = 0;
      for (const Listed& listed : announced) {
        for (const SearchRecord& r : listed.listing) {
          EXPECT_TRUE(r.exact_write && r.exact_access) << listed.path << " " << r.name;
          if (r.name != "up") continue;
          ++links;
          EXPECT_EQ(r.link_target.substr(0, 4), "../F") << listed.path;
          EXPECT_TRUE(r.attributes & kAttrLink);
        }
      }
      EXPECT_EQ(links, 12u);
    }
    // Every subdirectory scan was served from its listing, on its listing
    // scan's handle, and with workers, every listing but the top's from
    // what they read ahead.
    EXPECT_EQ(after.subdirectory_scans_kept - before.subdirectory_scans_kept, plain.size());
    EXPECT_EQ(after.handles_handed_on - before.handles_handed_on, plain.size());
    EXPECT_EQ(after.subdirectory_scans_read, before.subdirectory_scans_read);
    std::size_t ahead = posix_testing::read_ahead_workers() > 0 ? plain.size() - 1 : 0;
    EXPECT_EQ(after.listings_prepared - before.listings_prepared, ahead);
    EXPECT_EQ(after.listings_read - before.listings_read, plain.size() - ahead);
  }
}

// A directory of more than one read's names: its records, filled in
// batches on helper threads too, are those that a scan filling them one by
// one delivers, in the same order, for each pattern, mask and set of
// fields, without a walk and as the walk's top (its listing and its
// subdirectory scan); a directory of one read is read one by one.
TEST_F(Walk, ALargeDirectorysRecordsFilledInBatchesAreThoseFilledOneByOne) {
  tmp.mkdir("big");
  tmp.numbered_files("big", 5000, "file%05d.c");
  for (int i = 0; i < 12; ++i) tmp.mkdir("big/dir" + std::to_string(i));
  tmp.file("big/dir3/inside", "x");
  tmp.file("big/.dot", "x");
  tmp.file("big/readonly.c", "ro", 0444);
  tmp.file("big/sized.txt", std::string(5000, 's'));
  tmp.file("big/marked.c");
  tmp.set_attribute("big/marked.c", std::string("0x27", 4));  // hidden, system, read-only
  tmp.symlink("file00001.c", "big/link.c");
  tmp.symlink("nowhere", "big/dangling");
  tmp.stamp("big/file00007.c", 700000000, 800000000);
  tmp.stamp("big/file04999.c", 1700000000);
  tmp.mkdir("small");
  tmp.numbered_files("small", 40, "f%d");
  const SearchFields fields_of[] = {
      kSearchFieldsAll,
      kSearchFieldsStored,
      static_cast<SearchFields>(kSearchFieldsAttributes | kSearchFieldsSizes | kSearchFieldsStored |
                                kSearchFieldsExactStamps | kSearchFieldsLinkTarget),
  };
  // Reading the directory sets its access time, which the walk's top
  // listing does not show, but the subdirectory's do.
  walk(tmp.at("big"), kSearchFieldsNames, false);
  std::size_t batches = posix_testing::batches_shared();
  for (SearchFields fields : fields_of) {
    for (uint16_t mask : {kSearchAll, uint16_t{0}, uint16_t{kAttrDirectory}}) {
      for (const char* pattern : {"/*.*", "/*.c"}) {
        SCOPED_TRACE(::testing::Message() << fields << " " << mask << " " << pattern);
        bool was = posix_testing::share_records(false);
        std::vector<SearchRecord> one_by_one =
            vek::testing::find_all(tmp.at("big") + pattern, mask, fields);
        posix_testing::share_records(true);
        std::vector<SearchRecord> batched =
            vek::testing::find_all(tmp.at("big") + pattern, mask, fields);
        posix_testing::share_records(was);
        EXPECT_GT(one_by_one.size(), mask == kAttrDirectory ? 4000u : 10u);
        ASSERT_EQ(batched.size(), one_by_one.size());
        for (std::size_t i = 0; i < batched.size(); ++i)
          expect_same_record(batched[i], one_by_one[i], "big");
      }
    }
    for (bool announced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << fields << (announced ? " walk" : " no walk"));
      bool was = posix_testing::share_records(false);
      std::vector<Listed> one_by_one = walk(tmp.at("big"), fields, announced);
      posix_testing::share_records(true);
      std::vector<Listed> batched = walk(tmp.at("big"), fields, announced);
      posix_testing::share_records(was);
      ASSERT_EQ(one_by_one.size(), 13u);
      ASSERT_EQ(batched.size(), one_by_one.size());
      for (std::size_t i = 0; i < batched.size(); ++i) {
        const Listed& a = one_by_one[i];
        const Listed& b = batched[i];
        ASSERT_EQ(a.path, b.path);
        ASSERT_EQ(a.listing.size(), b.listing.size()) << a.path;
        ASSERT_EQ(a.subdirectories.size(), b.subdirectories.size()) << a.path;
        for (std::size_t j = 0; j < a.listing.size(); ++j)
          expect_same_record(a.listing[j], b.listing[j], a.path);
        for (std::size_t j = 0; j < a.subdirectories.size(); ++j)
          expect_same_record(a.subdirectories[j], b.subdirectories[j], a.path + " (walk)");
      }
    }
  }
  // Batches were read wherever there are helpers to fill them.
  if (posix_testing::fill_helpers() > 0) {
    EXPECT_GT(posix_testing::batches_shared(), batches);
  } else {
    EXPECT_EQ(posix_testing::batches_shared(), batches);
  }
  batches = posix_testing::batches_shared();
  EXPECT_EQ(vek::testing::find_all(tmp.at("small") + "/*.*").size(), 42u);
  EXPECT_EQ(posix_testing::batches_shared(), batches);
}

// The groups made ahead: each is made of exactly the records that the
// listing scan delivers, in their order, on the read ahead's threads; a
// listing scan with a group is at its end. Where the listing shows stamps,
// only where they can be packed without the C library's lock (in UTC here).
TEST_F(Walk, TheGroupsMadeAheadHoldTheRecordsOfTheListingScans) {
  make_tree();
  static std::atomic<int> made_elsewhere{0};
  static const std::thread::id listing_thread = std::this_thread::get_id();
  static constexpr GroupPreparation kCopies = {
      [] { return static_cast<void*>(new PreparedRecords); },
      [](void* group) { delete static_cast<PreparedRecords*>(group); },
      [](void* group, NextRecord next, void* records) {
        auto* copies = static_cast<PreparedRecords*>(group);
        copies->records.clear();
        SearchRecord record;
        while (next(records, &record)) copies->records.push_back(record);
        if (std::this_thread::get_id() != listing_thread) ++made_elsewhere;
        return true;
      }};
  walk(tmp.at("top"), kSearchFieldsNames, false);
  for (SearchFields fields : {kSearchFieldsAll, kSearchFieldsStored}) {
    SCOPED_TRACE(fields);
    std::vector<Listed> plain = walk(tmp.at("top"), fields, false);
    made_elsewhere = 0;
    std::size_t groups = 0;
    posix_testing::WalkCounts before = posix_testing::walk_counts();
    std::vector<Listed> announced = walk(
        tmp.at("top"), fields, true,
        [](const std::string&, bool subdirectories) {
          if (!subdirectories) posix_testing::wait_for_read_ahead();
        },
        &kCopies, &groups);
    posix_testing::WalkCounts after = posix_testing::walk_counts();
    expect_same_walk(plain, announced);
    // A listing taken as a group still serves its subdirectory scan.
    EXPECT_EQ(after.subdirectory_scans_kept - before.subdirectory_scans_kept, plain.size());
    // Every listing but the top's was read ahead, its group made there.
    std::size_t ahead = posix_testing::read_ahead_workers() > 0 ? plain.size() - 1 : 0;
    EXPECT_EQ(groups, ahead);
    EXPECT_EQ(static_cast<std::size_t>(made_elsewhere.load()), ahead);
  }
}

TEST_F(Walk, ADirectoryChangedAfterItsListingIsReadAgainForItsSubdirectories) {
  make_tree();
  std::string top = tmp.at("top");
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  std::vector<Listed> walked =
      walk(top, kSearchFieldsAll, true, [&](const std::string& path, bool sub) {
        if (sub && path == top) tmp.mkdir("top/Sub99");
      });
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  // The new directory is found by the second scan, and walked into.
  std::vector<std::string> found = names_of(walked[0].subdirectories);
  EXPECT_NE(std::find(found.begin(), found.end(), "Sub99"), found.end());
  std::vector<std::string> listed = names_of(walked[0].listing);
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "Sub99"), listed.end());
  EXPECT_NE(std::find_if(walked.begin(), walked.end(),
                         [&](const Listed& l) { return l.path == lower(top + "/sub99"); }),
            walked.end());
  // That of the top; and that of the new directory when its own times
  // still lay in the clock's current tick.
  std::size_t read_again = after.subdirectory_scans_read - before.subdirectory_scans_read;
  EXPECT_GE(read_again, 1u);
  EXPECT_LE(read_again, 2u);
}

// Sets the modification time of `path` back to what it was; the change
// time, which nobody can set, moves on.
void set_modified_back(const std::string& path, const struct stat& was) {
  struct timespec times[2] = {{0, UTIME_OMIT}, was.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A change whose modification time is set back right after still shows in
// the directory's change time: what was read before it is not served,
// neither for the subdirectory scan nor from the read ahead.
TEST_F(Walk, AChangeShowsInTheChangeTimeWhenTheModificationTimeIsSetBack) {
  make_tree();
  std::string top = tmp.at("top");
  // After the top's listing scan, before its subdirectory scan.
  std::vector<Listed> walked =
      walk(top, kSearchFieldsAll, true, [&](const std::string& path, bool sub) {
        if (!sub || path != top) return;
        struct stat was;
        ASSERT_EQ(::stat(top.c_str(), &was), 0);
        tmp.mkdir("top/Sub99");
        set_modified_back(top, was);
      });
  std::vector<std::string> found = names_of(walked[0].subdirectories);
  EXPECT_NE(std::find(found.begin(), found.end(), "Sub99"), found.end());
  EXPECT_NE(std::find_if(walked.begin(), walked.end(),
                         [&](const Listed& l) { return l.path == lower(top + "/sub99"); }),
            walked.end());
  if (posix_testing::read_ahead_workers() == 0) return;
  // A directory read ahead, changed before its listing scan.
  std::string changed;
  walked = walk(top, kSearchFieldsAll, true, [&](const std::string& path, bool sub) {
    if (sub || path == top || !changed.empty()) return;
    posix_testing::wait_for_read_ahead();
    changed = path;
    std::string real = "top/S" + path.substr(top.size() + 2);  // "/sub3": "top/Sub3"
    struct stat was;
    ASSERT_EQ(::stat(tmp.at(real).c_str(), &was), 0);
    tmp.file(real + "/new");
    set_modified_back(tmp.at(real), was);
  });
  auto listed = std::find_if(walked.begin(), walked.end(),
                             [&](const Listed& l) { return l.path == changed; });
  ASSERT_NE(listed, walked.end()) << changed;
  found = names_of(listed->listing);
  EXPECT_NE(std::find(found.begin(), found.end(), "new"), found.end()) << changed;
}

TEST_F(Walk, ADirectoryChangedAfterItWasReadAheadIsReadAgain) {
  make_tree();
  if (posix_testing::read_ahead_workers() == 0) GTEST_SKIP() << "one CPU: nothing is read ahead";
  std::string top = tmp.at("top");
  // The top's subdirectories are read ahead while the walk starts. Before
  // the first of them is listed, the workers are let finish (so it has been
  // read ahead, and whatever comes next in the walk too); then it changes,
  // and so do the directories below it.
  std::vector<std::string> changed;
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  std::vector<Listed> walked =
      walk(top, kSearchFieldsAll, true, [&](const std::string& path, bool sub) {
        if (sub || path == top || !changed.empty()) return;
        posix_testing::wait_for_read_ahead();
        std::string real = "top/S" + path.substr(top.size() + 2);  // "/sub3": "top/Sub3"
        for (const char* below : {"", "/deeper", "/Hidden"}) {
          std::string dir = real + below;
          if (::access(tmp.at(dir).c_str(), F_OK) != 0) continue;
          tmp.file(dir + "/new");
          changed.push_back(lower(tmp.at(dir)));
        }
      });
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  ASSERT_GE(changed.size(), 2u);
  for (const std::string& path : changed) {
    auto listed =
        std::find_if(walked.begin(), walked.end(), [&](const Listed& l) { return l.path == path; });
    ASSERT_NE(listed, walked.end()) << path;
    std::vector<std::string> found = names_of(listed->listing);
    EXPECT_NE(std::find(found.begin(), found.end(), "new"), found.end()) << path;
  }
  // The listing read the top and the first changed one itself (which the
  // workers had read before it changed); the directories below it, read
  // before the change too, were read again, by the workers (the listing's
  // own read of a directory hands its subdirectories on afresh) or by the
  // listing.
  std::size_t prepared = after.listings_prepared - before.listings_prepared;
  std::size_t read = after.listings_read - before.listings_read;
  EXPECT_GE(read, 2u);
  EXPECT_GT(prepared, 0u);
  EXPECT_EQ(prepared + read, walked.size());
}

// The times of a directory in /sys (as in /proc) do not follow its
// entries: though they lie long ago, nothing is served from memory there,
// and each scan reads the directory.
TEST_F(Walk, WhereTimesTellNothingEveryScanReads) {
  const std::string parameters = "/sys/module/kernel/parameters";
  if (::access(parameters.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << parameters;
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  std::vector<Listed> walked = walk(parameters, kSearchFieldsAll, true);
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_GT(walked[0].listing.size(), 2u);
  // Its subdirectory scan read it too, and delivered what the walk goes
  // into (nothing here: only files).
  EXPECT_EQ(names_of(walked[0].subdirectories), names_of(walked_ones(walked[0].listing)));
  EXPECT_EQ(after.subdirectory_scans_kept, before.subdirectory_scans_kept);
  EXPECT_EQ(after.subdirectory_scans_read - before.subdirectory_scans_read, 1u);
}

// Holds descriptors and lowers the soft limit of open files so that this
// process may open exactly `free` more, until it is destroyed: every number
// below the highest one open is taken first (with copies of standard
// input), so that what is free lies above it.
class DescriptorsHeld {
 public:
  explicit DescriptorsHeld(std::size_t free) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = -1;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return;
    int listing = ::dirfd(d);
    while (struct dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && std::atoi(e->d_name) != listing)
        highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(d);
    for (;;) {
      int fd = ::dup(0);
      if (fd < 0) return;
      if (fd > highest) {
        ::close(fd);
        break;
      }
      held_.push_back(fd);
    }
    struct rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1) + free;
    lowered_ = lowered.rlim_cur <= saved_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  DescriptorsHeld(const DescriptorsHeld&) = delete;
  DescriptorsHeld& operator=(const DescriptorsHeld&) = delete;
  ~DescriptorsHeld() {
    take_the_rest_back();
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool lowered() const { return lowered_; }
  // Takes every descriptor that is still free, as if another part of the
  // process had; take_the_rest_back gives them back.
  void take_the_rest() {
    for (int fd; (fd = ::dup(0)) >= 0;) rest_.push_back(fd);
  }
  void take_the_rest_back() {
    for (int fd : rest_) ::close(fd);
    rest_.clear();
  }

 private:
  struct rlimit saved_ {};
  bool lowered_ = false;
  std::vector<int> held_, rest_;
};

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set))
                                                       : 1;
}

// The read ahead's share is a quarter of the descriptors still free when
// the walk begins (at most 64), five for each worker: no worker with fewer
// than twenty free, however high the limit.
TEST_F(Walk, TheReadAheadTakesItsShareFromTheDescriptorsFree) {
  struct Case {
    std::size_t free, most_workers;
  };
  // At most 32 workers, and a share of at most 256 descriptors.
  const Case cases[] = {{6, 0},  {7, 0},   {19, 0},   {20, 1},   {43, 2},
                        {44, 2}, {100, 5}, {400, 20}, {2000, 32}};
  std::size_t cpus = usable_cpus();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " free");
    DescriptorsHeld held(c.free);
    if (!held.lowered()) GTEST_SKIP() << "cannot lower the limit of open files here";
    EXPECT_EQ(posix_testing::read_ahead_workers(), cpus < 2 ? 0 : std::min(c.most_workers, cpus));
    // Once reads wait for the disk, as many as the share allows.
    EXPECT_EQ(posix_testing::read_ahead_workers_when_reads_block(), cpus < 2 ? 0 : c.most_workers);
  }
}

// A walk whose reads wait for the disk (as tests pretend) may have as many
// workers as its share allows once eight such reads have waited, and one
// whose reads find everything in the caches as many as the CPUs; both list
// what a walk without workers lists.
TEST_F(Walk, WhenReadsWaitForTheDiskMoreWorkersReadAhead) {
  tmp.mkdir("wide");
  for (int i = 0; i < 40; ++i) {
    std::string dir = "wide/d" + std::to_string(i);
    tmp.mkdir(dir);
    tmp.file(dir + "/a", "1");
    tmp.mkdir(dir + "/below");
    tmp.file(dir + "/below/b", "22");
  }
  std::vector<Listed> plain = walk(tmp.at("wide"), kSearchFieldsAll, false);
  std::size_t workers = posix_testing::read_ahead_workers();
  std::size_t blocking = posix_testing::read_ahead_workers_when_reads_block();
  for (bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "reads wait" : "reads do not wait");
    bool was = posix_testing::pretend_reads_block(blocks);
    std::size_t least = SIZE_MAX, most = 0, last = 0, listings = 0;
    std::vector<Listed> announced =
        walk(tmp.at("wide"), kSearchFieldsAll, true, [&](const std::string&, bool subdirectories) {
          if (subdirectories) return;
          posix_testing::wait_for_read_ahead();
          // From the second listing on workers have read directories.
          if (++listings < 2) return;
          last = posix_testing::read_ahead_worker_limit();
          least = std::min(least, last);
          most = std::max(most, last);
        });
    posix_testing::pretend_reads_block(was);
    expect_same_walk(plain, announced);
    if (workers == 0) continue;
    // As many as the CPUs throughout, or, where reads wait, as many as the
    // share allows by the end of a walk of 80 directories.
    if (!blocks) {
      EXPECT_EQ(least, workers);
    }
    EXPECT_EQ(most, blocks ? blocking : workers);
    EXPECT_EQ(last, blocks ? blocking : workers);
  }
}

// When the process runs out of descriptors in the middle of a walk (as
// when something else took them), the read ahead gives back every
// descriptor that it holds and reads nothing more in that walk, so that
// the listing has them: every search still returns what it returns
// without a walk.
TEST_F(Walk, TheReadAheadGivesItsDescriptorsBackWhenTheListingRunsShort) {
  make_tree();
  std::string top = tmp.at("top");
  walk(top, kSearchFieldsNames, false);
  std::vector<Listed> plain = walk(top, kSearchFieldsAll, false);
  DescriptorsHeld held(200);
  if (!held.lowered()) GTEST_SKIP() << "cannot lower the limit of open files here";
  if (posix_testing::read_ahead_workers() == 0) GTEST_SKIP() << "one CPU: nothing is read ahead";
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  bool taken = false;
  std::vector<Listed> announced =
      walk(top, kSearchFieldsAll, true, [&](const std::string& path, bool sub) {
        if (sub || path == top || taken) return;
        // The workers have read ahead as far as they may, and hold the
        // directories whose subdirectories wait.
        posix_testing::wait_for_read_ahead();
        held.take_the_rest();
        taken = true;
      });
  held.take_the_rest_back();
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  // The kept handle of the root, given up on the way, comes back.
  vek::testing::find_all("/.");
  ASSERT_TRUE(taken);
  expect_same_walk(plain, announced);
  EXPECT_EQ(after.listings_prepared, before.listings_prepared);
  EXPECT_EQ(after.listings_read - before.listings_read, plain.size());
}

// The threads of this process that read a walk ahead.
int read_ahead_threads() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string comm =
        test_support::read_whole_file(std::string("/proc/self/task/") + e->d_name + "/comm");
    if (comm == "vek-read-ahead\n") ++n;
  }
  ::closedir(d);
  return n;
}

TEST_F(Walk, ThreadsRunOnlyDuringAWalkThatHasWorkForThem) {
  make_tree();
  vek::testing::find_all(tmp.at("top") + "/*.*");
  vek::testing::find_all(tmp.at("top") + "/*/*", kSearchAll,
                         static_cast<SearchFields>(kSearchFieldsNames | kSearchHintLookupsFollow));
  EXPECT_EQ(read_ahead_threads(), 0);
  // Workers start as the walk finds directories for them, no more than
  // the machine has for them.
  int most = 0;
  walk(tmp.at("top"), kSearchFieldsAll, true,
       [&](const std::string&, bool) { most = std::max(most, read_ahead_threads()); });
  EXPECT_EQ(read_ahead_threads(), 0);
  EXPECT_LE(static_cast<std::size_t>(most), posix_testing::read_ahead_workers());
  if (posix_testing::read_ahead_workers() > 0) {
    EXPECT_GT(most, 0);
  }
  // A walk with nothing below its top starts none.
  walk(tmp.at("top/Sub0/deeper"), kSearchFieldsAll, true,
       [&](const std::string&, bool) { EXPECT_EQ(read_ahead_threads(), 0); });
  walk_begins(kSearchFieldsAll, walked_into);
  EXPECT_EQ(read_ahead_threads(), 0);
  walk_ends();
}

// Where the attribute sources are chosen, a mount is asked what it is
// (fstatfs) once: the walk's scans know each directory's device from their
// own status, so a walk costs one read of stored attributes per record of
// its listings and one fstatfs in all, however many directories it reads.
TEST_F(Walk, AWalkAsksItsFileSystemOnce) {
  make_tree();
  std::string top = tmp.at("top");
  posix_testing::forget_attribute_mounts();
  uint64_t before = posix_testing::attribute_calls();
  std::vector<Listed> walked = walk(top, kSearchFieldsAll, true);
  uint64_t calls = posix_testing::attribute_calls() - before;
  posix_testing::forget_attribute_mounts();
  std::size_t records = 0;
  for (const Listed& listed : walked) records += listed.listing.size();
  ASSERT_EQ(walked.size(), 1u + 12 + 12 + 4);
  EXPECT_EQ(calls, records + 1);
}

// The mounts that a test took for another file system are forgotten at its
// end, whatever it asserted.
struct MountsForgotten {
  ~MountsForgotten() { posix_testing::forget_attribute_mounts(); }
};

dev_t device_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_dev;
}

// On a network file system (here the temporary directory's mount, taken
// for an SMB client's), a listing is the directory as it was read, and
// each directory is read once: a directory changed after its listing scan
// is not read again for its subdirectory scan (the walk goes into exactly
// the subdirectories that its listing showed), nor after the read ahead
// read it. Workers read ahead on one CPU too.
TEST_F(Walk, OnANetworkFileSystemEachDirectoryIsReadOnce) {
  make_tree();
  std::string top = tmp.at("top");
  MountsForgotten forgotten;
  posix_testing::forget_attribute_mounts();
  posix_testing::take_mount_for(device_of(top), 0xFE534D42);
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  std::vector<Listed> walked =
      walk(top, kSearchFieldsNames, true, [&](const std::string& path, bool sub) {
        if (sub && path == top) tmp.mkdir("top/Sub99");
      });
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  std::vector<std::string> found = names_of(walked[0].subdirectories);
  EXPECT_EQ(std::find(found.begin(), found.end(), "Sub99"), found.end());
  EXPECT_EQ(names_of(walked[0].subdirectories), names_of(walked_ones(walked[0].listing)));
  EXPECT_EQ(walked.size(), 1u + 12 + 12 + 4);
  EXPECT_EQ(after.subdirectory_scans_kept - before.subdirectory_scans_kept, walked.size());
  EXPECT_EQ(after.subdirectory_scans_read, before.subdirectory_scans_read);

  // On one CPU, a directory that the read ahead read, changed before its
  // listing scan: its listing is the one read ahead.
  cpu_set_t all, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::string changed;
  int most_threads = 0;
  before = posix_testing::walk_counts();
  walked = walk(top, kSearchFieldsNames, true, [&](const std::string& path, bool sub) {
    most_threads = std::max(most_threads, read_ahead_threads());
    if (sub || path == top || !changed.empty()) return;
    posix_testing::wait_for_read_ahead();
    changed = path;
    tmp.file("top/S" + path.substr(top.size() + 2) + "/new");  // "/sub3": "top/Sub3"
  });
  after = posix_testing::walk_counts();
  ::sched_setaffinity(0, sizeof all, &all);
  EXPECT_GT(most_threads, 0);
  EXPECT_EQ(after.listings_prepared - before.listings_prepared, walked.size() - 1);
  auto listed = std::find_if(walked.begin(), walked.end(),
                             [&](const Listed& l) { return l.path == changed; });
  ASSERT_NE(listed, walked.end()) << changed;
  found = names_of(listed->listing);
  EXPECT_EQ(std::find(found.begin(), found.end(), "new"), found.end()) << changed;
}

// A directory of more entries than the read ahead keeps is read by the
// listing's scan as it goes; on a network file system its listing is kept
// all the same, for its subdirectory scan.
TEST_F(Walk, OnANetworkFileSystemALargeDirectoryIsReadOnceToo) {
  tmp.mkdir("top");
  tmp.mkdir("top/big");
  tmp.numbered_files("top/big", 5000, "F%05d");
  ASSERT_FALSE(HasFatalFailure());
  tmp.mkdir("top/big/Below");
  std::string top = tmp.at("top");
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "local");
    MountsForgotten forgotten;
    posix_testing::forget_attribute_mounts();
    if (network) posix_testing::take_mount_for(device_of(top), 0xFE534D42);
    let_the_clock_tick(top);
    posix_testing::WalkCounts before = posix_testing::walk_counts();
    std::vector<Listed> walked = walk(top, kSearchFieldsNames, true);
    posix_testing::WalkCounts after = posix_testing::walk_counts();
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[1].listing.size(), 5000u + 3);
    EXPECT_EQ(after.subdirectory_scans_read - before.subdirectory_scans_read, network ? 0u : 1u);
  }
}

// Where a directory's times tell nothing of its changes (here the
// temporary directory's mount, taken for procfs), nothing read ahead could
// be served: no worker starts, and every scan reads its directory.
TEST_F(Walk, WhereTimesTellNothingNoWorkerStarts) {
  make_tree();
  std::string top = tmp.at("top");
  MountsForgotten forgotten;
  posix_testing::forget_attribute_mounts();
  posix_testing::take_mount_for(device_of(top), 0x9FA0);
  int most_threads = 0;
  posix_testing::WalkCounts before = posix_testing::walk_counts();
  std::vector<Listed> walked = walk(top, kSearchFieldsAll, true, [&](const std::string&, bool) {
    most_threads = std::max(most_threads, read_ahead_threads());
  });
  posix_testing::WalkCounts after = posix_testing::walk_counts();
  EXPECT_EQ(walked.size(), 1u + 12 + 12 + 4);
  EXPECT_EQ(most_threads, 0);
  EXPECT_EQ(after.listings_prepared, before.listings_prepared);
  EXPECT_EQ(after.subdirectory_scans_kept, before.subdirectory_scans_kept);
  EXPECT_EQ(after.subdirectory_scans_read - before.subdirectory_scans_read, walked.size());
}

}  // namespace
}  // namespace vek
