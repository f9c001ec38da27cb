// File search on the real file system, beyond the rules that every
// platform keeps (tests/contract): lookups that follow a directory as it
// changes, drive letters, a final separator and roots as spelled here, the
// mask over attributes stored in user.DOSATTRIB, a path below an open
// search, memory and descriptors that run short, paths beyond PATH_MAX,
// the current directory, a directory removed while it is read, and
// searches parked beyond the handle budget.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/testing.h"
#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::find_all;
using vek::testing::names;
using vek::testing::TempDir;

std::vector<std::string> found_names(std::string_view pattern, uint16_t mask = kSearchAll) {
  return names(find_all(pattern, mask));
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The names of `order` that are also in `wanted`, in the order of `order`.
std::vector<std::string> in_order(const std::vector<std::string>& order,
                                  const std::vector<std::string>& wanted) {
  std::vector<std::string> result;
  for (const std::string& n : order)
    if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) result.push_back(n);
  return result;
}

// The first of the names `candidates` in the kernel's order of `dir`.
std::string first_in_order(const TempDir& tmp, std::string_view dir,
                           const std::vector<std::string>& candidates) {
  std::vector<std::string> order = in_order(tmp.read_order(dir), candidates);
  return order.empty() ? std::string() : order.front();
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    char* cwd = ::getcwd(nullptr, 0);
    saved_cwd_ = cwd;
    std::free(cwd);
    // The layer keeps one handle of the root open once it has used it; the
    // directories that earlier tests left kept are closed, as TearDown
    // closes them, so that the suite also runs whole in one process.
    find_all("/.");
    posix_testing::forget_resolved_directories();
    descriptors_ = vek::testing::open_descriptor_count();
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
    // Every search of the test was closed, and so was every directory but
    // the few kept for the paths that follow.
    posix_testing::forget_resolved_directories();
    EXPECT_EQ(vek::testing::open_descriptor_count(), descriptors_);
  }
  void enter(const std::string& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0) << dir; }

  TempDir tmp;
  std::string saved_cwd_;
  int descriptors_ = 0;
};

// Names that need a case-insensitive lookup are looked up again and again
// (vek lower-cases the paths it builds); each lookup sees the directory as
// it is now.
TEST_F(Search, CaseInsensitiveLookupsFollowChangesToTheDirectory) {
  tmp.mkdir("Foo");
  tmp.file("Foo/one");
  for (int i = 0; i < 20; ++i) tmp.file("other" + std::to_string(i));
  EXPECT_EQ(found_names(tmp.at("FOO")), std::vector<std::string>{"Foo"});
  EXPECT_EQ(found_names(tmp.at("foo/*.*"), 0), std::vector<std::string>{"one"});
  EXPECT_TRUE(found_names(tmp.at("NEW")).empty());
  // A name that went, one that came in its place, and a new one.
  ASSERT_EQ(::renameat(tmp.fd(), "Foo", tmp.fd(), "gone"), 0);
  tmp.mkdir("fOO");
  tmp.file("fOO/two");
  tmp.file("New");
  EXPECT_EQ(found_names(tmp.at("FOO")), std::vector<std::string>{"fOO"});
  EXPECT_EQ(found_names(tmp.at("foo/*.*"), 0), std::vector<std::string>{"two"});
  EXPECT_EQ(found_names(tmp.at("NEW")), std::vector<std::string>{"New"});
  ASSERT_EQ(::unlinkat(tmp.fd(), "New", 0), 0);
  EXPECT_TRUE(found_names(tmp.at("NEW")).empty());
  // Many directories in turn, and back to the first.
  for (int i = 0; i < 40; ++i) {
    std::string number = std::to_string(i);
    tmp.mkdir(std::string("D").append(number));
    tmp.file(std::string("D").append(number).append("/F"));
    EXPECT_EQ(found_names(tmp.at(std::string("d").append(number).append("/f"))),
              std::vector<std::string>{"F"});
  }
  EXPECT_EQ(found_names(tmp.at("FOO/TWO")), std::vector<std::string>{"two"});
  // A link to nothing under the exact name is the entry, though another
  // entry folds to the same name: it leads into no directory. Without an
  // exact name, the first of the two in directory order is the entry.
  tmp.mkdir("Link");
  tmp.file("Link/x");
  tmp.symlink("nowhere", "link");
  EXPECT_TRUE(found_names(tmp.at("link/x")).empty());
  std::vector<std::string> through_first;
  if (first_in_order(tmp, ".", {"Link", "link"}) == "Link") through_first = {"x"};
  EXPECT_EQ(found_names(tmp.at("LINK/x")), through_first);
}

TEST_F(Search, DriveLettersAndSeparators) {
  tmp.mkdir("d");
  tmp.file("d/f.txt");
  std::string back = tmp.path();
  std::replace(back.begin(), back.end(), '/', '\\');
  EXPECT_EQ(found_names("c:" + back + "\\D\\F.TXT"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(found_names("C:" + tmp.path() + "/d/f.txt"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(found_names(back + "/d\\f.txt"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(found_names(tmp.path() + "//d///f.txt"), std::vector<std::string>{"f.txt"});
  for (const char* drive : {"d:", "D:", "a:", "z:"}) {
    SCOPED_TRACE(drive);
    EXPECT_TRUE(found_names(drive + tmp.path() + "/d/f.txt").empty());
    EXPECT_TRUE(found_names(drive + tmp.path() + "/d/*.*").empty());
  }
  enter(tmp.path());
  EXPECT_EQ(found_names("c:d/f.txt"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(found_names("C:D\\F.TXT"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(found_names("d/f.txt"), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(sorted(found_names("c:*.*", 0)), std::vector<std::string>{});  // only a directory here
  EXPECT_EQ(found_names("c:*.*", kAttrDirectory), in_order(tmp.read_order(), {".", "..", "d"}));
  EXPECT_TRUE(found_names("e:d/f.txt").empty());
}

TEST_F(Search, AFinalSeparatorNamesADirectory) {
  tmp.mkdir("src");
  tmp.file("src/a.c");
  tmp.file("file");
  tmp.symlink("src", "to-src");
  tmp.symlink("file", "to-file");
  struct Case {
    const char* rest;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"src/", {"src"}}, {"SRC\\", {"src"}},  {"src//", {"src"}}, {"to-src/", {"to-src"}},
      {"src/a.c/", {}},  {"file/", {}},       {"to-file/", {}},   {"missing/", {}},
      {"src/./", {"."}}, {"src/../", {".."}}, {"src/*/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(found_names(tmp.path() + "/" + c.rest), c.names);
  }
  std::vector<SearchRecord> r = find_all(tmp.path() + "/Src/");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].attributes & kAttrDirectory, kAttrDirectory);
  enter(tmp.path() + "/src");
  EXPECT_EQ(found_names("./"), std::vector<std::string>{"."});
}

TEST_F(Search, ARootIsNeverFoundButItsEntriesAre) {
  for (const char* root :
       {"/", "\\", "c:\\", "c:/", "C:\\", "/.", "/..", "/../..", "c:\\.", "//"}) {
    SCOPED_TRACE(root);
    EXPECT_TRUE(found_names(root).empty());
  }
  // The root has no "." and "..".
  std::vector<std::string> expected;
  for (const std::string& n : vek::testing::read_order_of("/"))
    if (n != "." && n != "..") expected.push_back(n);
  EXPECT_EQ(found_names("/*.*"), expected);
  EXPECT_EQ(found_names("c:\\*.*"), expected);
  EXPECT_EQ(found_names("/../*.*"), expected);
  for (const std::string& n : found_names("/.*")) {
    EXPECT_NE(n, ".");
    EXPECT_NE(n, "..");
  }
  enter("/");
  EXPECT_TRUE(found_names(".").empty());
  EXPECT_TRUE(found_names("..").empty());
  EXPECT_TRUE(found_names("c:.").empty());
  EXPECT_EQ(found_names("*.*"), expected);
  EXPECT_EQ(found_names("c:*.*"), expected);
}

TEST_F(Search, TheMaskTurnsAwayHiddenSystemAndDirectories) {
  tmp.file("plain");
  tmp.file(".dot");
  tmp.file("hid");
  tmp.set_attribute("hid", std::string("0x2\0", 4));
  tmp.file("sys");
  tmp.set_attribute("sys", std::string("0x4\0", 4));
  tmp.file("ro", "", 0444);
  tmp.file("arc");
  tmp.set_attribute("arc", std::string("0x21\0", 5));
  tmp.mkdir("dir");
  tmp.mkdir(".dotdir");
  const std::vector<std::string> order = tmp.read_order();
  const std::string pattern = tmp.path() + "/*.*";
  struct Case {
    uint16_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {0x00, {"plain", "ro", "arc"}},
      {0x01, {"plain", "ro", "arc"}},  // read-only and archive never turn an entry away
      {0x02, {"plain", ".dot", "hid", "ro", "arc"}},
      {0x04, {"plain", "sys", "ro", "arc"}},
      {0x10, {".", "..", "plain", "ro", "arc", "dir"}},
      {0x16, {".", "..", "plain", ".dot", "hid", "sys", "ro", "arc", "dir", ".dotdir"}},
      {kSearchAll, {".", "..", "plain", ".dot", "hid", "sys", "ro", "arc", "dir", ".dotdir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(found_names(pattern, c.mask), in_order(order, c.names));
  }
  // The mask applies to a search without wildcards as well.
  EXPECT_TRUE(found_names(tmp.at("hid"), 0).empty());
  EXPECT_TRUE(found_names(tmp.at("dir"), 0x06).empty());
  EXPECT_EQ(found_names(tmp.at("dir"), 0x10), std::vector<std::string>{"dir"});
}

// An open search pins its directory: a path below it starts from that
// search's own directory, the one it found, even where the path by name
// now leads elsewhere (the directory was renamed, and another made in its
// place); from the longest such search where several are open, however
// many. Once they are closed, the path resolves by its names again.
TEST_F(Search, APathBelowAnOpenSearchStartsFromTheDirectoryItFound) {
  tmp.mkdir("top");
  tmp.mkdir("top/a");
  tmp.mkdir("top/a/b");
  tmp.file("top/a/b/old");
  std::vector<SearchHandle> open;
  SearchRecord record;
  for (const char* path : {"", "/a", "/a/b"}) {
    open.push_back(kNewSearchHandle);
    ASSERT_EQ(DosFindFirst(tmp.at("top") + path + "/*.*", &open.back(), kSearchAll, &record), 0);
  }
  // More searches open beside them, on other directories.
  for (int i = 0; i < 50; ++i) {
    tmp.mkdir("other" + std::to_string(i));
    open.push_back(kNewSearchHandle);
    ASSERT_EQ(DosFindFirst(tmp.at("other" + std::to_string(i)) + "/*.*", &open.back(), kSearchAll,
                           &record),
              0);
  }
  ASSERT_EQ(::renameat(tmp.fd(), "top/a", tmp.fd(), "top/moved"), 0);
  tmp.mkdir("top/a");
  tmp.mkdir("top/a/b");
  tmp.file("top/a/b/new");
  EXPECT_EQ(found_names(tmp.at("top/a/b/*.*"), 0), std::vector<std::string>{"old"});
  EXPECT_EQ(found_names(tmp.at("top/a/b/old")), std::vector<std::string>{"old"});
  // With the deepest closed, the one on top/a pins, and b is looked up in
  // the directory that it found.
  EXPECT_EQ(DosFindClose(open[2]), 0);
  EXPECT_EQ(found_names(tmp.at("top/a/b/*.*"), 0), std::vector<std::string>{"old"});
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (i == 2) continue;
    EXPECT_EQ(DosFindClose(open[i]), 0);
  }
  EXPECT_EQ(found_names(tmp.at("top/a/b/*.*"), 0), std::vector<std::string>{"new"});
}

// Memory that runs out in a search's own work (here, the components of a
// path far too long for the memory left) makes the search answer "not
// enough memory", in a process whose data segment is bounded; it does not
// end the process.
TEST_F(Search, ASearchThatMemoryRunsOutForSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
#endif
#endif
  std::string path;
  for (int i = 0; i < 400000; ++i) path += "a/";
  path += "*.*";
  test_support::ChildRun child = test_support::run_in_child([&] {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return 90;
    // A little more than what the process holds now.
    std::size_t held = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
      if (std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib,
                      &data) == 6)
        held = data * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      std::fclose(statm);
    }
    if (held == 0) return 91;
    limit.rlim_cur = held + (2u << 20);
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) return 92;
    SearchHandle handle = kNewSearchHandle;
    SearchRecord found;
    uint16_t result;
    try {
      result = DosFindFirst(path, &handle, kSearchAll, &found);
    } catch (...) {
      return 93;
    }
    return result == kErrorNotEnoughMemory ? 0 : 94;
  });
  EXPECT_EQ(child.status, 0);
}

TEST_F(Search, PathsLongerThanPathMaxResolve) {
  // Twenty components of 250 bytes: over 5000 bytes of path.
  std::string relative;
  std::vector<std::string> parts;
  for (int i = 0; i < 20; ++i) {
    std::string name(249, static_cast<char>('a' + i));
    name.insert(0, 1, 'D');
    parts.push_back(name);
    relative += (i ? "/" : "") + name;
    tmp.mkdir(relative);
  }
  tmp.file(relative + "/Bottom.txt", "12345");
  std::string absolute = tmp.path() + "/" + relative;
  ASSERT_GT(absolute.size(), 5000u);
  std::vector<SearchRecord> r = find_all(absolute + "/bottom.TXT");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].name, "Bottom.txt");
  EXPECT_EQ(r[0].size, 5u);
  std::string upper = absolute;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(found_names(upper + "/*.TXT"), std::vector<std::string>{"Bottom.txt"});
  enter(tmp.path());
  EXPECT_EQ(found_names(relative + "\\*.*", 0), std::vector<std::string>{"Bottom.txt"});
  std::string dir;
  ASSERT_EQ(DosQCurDir(0, &dir), 0);
  for (const std::string& part : parts) enter(part);
  std::string deep;
  ASSERT_EQ(DosQCurDir(0, &deep), 0);
  std::string expected = dir + "\\" + relative;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(deep, expected);
  EXPECT_EQ(found_names("BOTTOM.txt"), std::vector<std::string>{"Bottom.txt"});
}

TEST_F(Search, TheCurrentDirectory) {
  uint16_t drive = 0;
  EXPECT_EQ(DosQCurDisk(&drive), 0);
  EXPECT_EQ(drive, kDriveC);
  tmp.mkdir("a b");
  tmp.mkdir("a b/C");
  enter(tmp.path() + "/a b/C");
  std::string dir;
  ASSERT_EQ(DosQCurDir(0, &dir), 0);
  std::string expected = tmp.path().substr(1) + "/a b/C";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(dir, expected);
  ASSERT_EQ(DosQCurDir(kDriveC, &dir), 0);
  EXPECT_EQ(dir, expected);
  EXPECT_NE(DosQCurDir(4, &dir), 0);
  enter("/");
  ASSERT_EQ(DosQCurDir(0, &dir), 0);
  EXPECT_EQ(dir, "");
}

// A directory removed while a scan reads it (the kernel answers the next
// read with ENOENT) ends the scan as a directory that is not there does:
// no more files, not access denied.
TEST_F(Search, ADirectoryRemovedWhileItIsReadEndsAsOneNotThere) {
  tmp.mkdir("gone");
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tmp.at("gone/*.*"), &handle, kSearchAll, &record), 0);
  ASSERT_EQ(::rmdir(tmp.at("gone").c_str()), 0);
  uint16_t result;
  while ((result = DosFindNext(handle, &record)) == 0) {
  }
  EXPECT_EQ(result, kErrorNoMoreFiles);
  EXPECT_EQ(DosFindClose(handle), 0);
}

}  // namespace
}  // namespace vek

namespace vek {
namespace {

// Searches beyond the handle budget give their directory handles up while
// they wait, and take them again where they stopped.
class ParkedSearch : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    saved_budget_ = posix_testing::set_handle_budget(1);
  }
  void TearDown() override {
    posix_testing::set_handle_budget(saved_budget_);
    Search::TearDown();
  }
  std::size_t saved_budget_ = 0;
};

// A scan of a found path (names between NUL bytes) whose directory's name
// holds "\": once parked, it opens its directory again by that path, which
// still names the same directory (and not "b" in "a").
TEST_F(ParkedSearch, AParkedScanOfAFoundPathGoesOnInItsOwnDirectory) {
  using namespace std::string_literals;
  tmp.mkdir("a\\b");
  tmp.mkdir("a");
  tmp.mkdir("a/b");
  for (int i = 0; i < 3000; ++i) tmp.file("a\\b/entry-with-a-long-name-" + std::to_string(i));
  tmp.file("a/b/other");
  SearchHandle found = kNewSearchHandle, other = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tmp.path() + "/\0a\\b\0/*.*"s, &found, kSearchAll, &record), 0);
  std::vector<std::string> got = {record.name};
  // The other search takes the one handle of the budget: the first parks.
  ASSERT_EQ(DosFindFirst(tmp.path() + "/a/b/*.*", &other, kSearchAll, &record), 0);
  while (DosFindNext(found, &record) == 0) got.push_back(record.name);
  EXPECT_EQ(got, tmp.read_order("a\\b"));
  EXPECT_EQ(DosFindClose(found), 0);
  EXPECT_EQ(DosFindClose(other), 0);
}

TEST_F(ParkedSearch, SearchesSteppedInTurnKeepTheirPositions) {
  // More entries than one read of a directory brings in.
  tmp.mkdir("one");
  tmp.mkdir("two");
  tmp.mkdir("three");
  for (int i = 0; i < 3000; ++i) {
    tmp.file("one/a-rather-long-name-" + std::to_string(i));
    tmp.file("two/b" + std::to_string(i));
    if (i < 10) tmp.file("three/c" + std::to_string(i));
  }
  const std::string dirs[] = {"one", "two", "three"};
  SearchHandle handles[3];
  std::vector<std::string> got[3];
  SearchRecord record;
  for (int i = 0; i < 3; ++i) {
    handles[i] = kNewSearchHandle;
    ASSERT_EQ(DosFindFirst(tmp.path() + "/" + dirs[i] + "/*.*", &handles[i], kSearchAll, &record),
              0);
    got[i].push_back(record.name);
  }
  bool done[3] = {};
  while (!(done[0] && done[1] && done[2])) {
    for (int i = 0; i < 3; ++i) {
      if (done[i]) continue;
      if (DosFindNext(handles[i], &record) == 0) got[i].push_back(record.name);
      else done[i] = true;
      // One search's handle, and the one kept of a search closed.
      EXPECT_LE(vek::testing::open_descriptor_count() - descriptors_, 2);
    }
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].size(), tmp.read_order(dirs[i]).size()) << dirs[i];
    EXPECT_EQ(got[i], tmp.read_order(dirs[i])) << dirs[i];
    EXPECT_EQ(DosFindClose(handles[i]), 0);
  }
}

// A walk in the manner of -R: each level's search waits while the levels
// below it run, and goes on when they are done.
std::vector<std::string> walk(const std::string& top) {
  std::vector<std::string> seen;
  struct Level {
    SearchHandle handle;
    std::string path;
  };
  std::vector<Level> levels;
  SearchRecord record;
  std::string path = top;
  SearchHandle handle = kNewSearchHandle;
  bool more = DosFindFirst(path + "/*.*", &handle, kSearchAll, &record) == 0;
  if (more) levels.push_back({handle, path});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!more) {
      EXPECT_EQ(DosFindClose(level.handle), 0);
      levels.pop_back();
      if (levels.empty()) break;
      more = DosFindNext(levels.back().handle, &record) == 0;
      continue;
    }
    std::string found = level.path + "/" + record.name;
    if (record.name[0] == '.') {
      more = DosFindNext(level.handle, &record) == 0;
      continue;
    }
    seen.push_back(found);
    if (record.attributes & kAttrDirectory) {
      SearchHandle below = kNewSearchHandle;
      if (DosFindFirst(found + "/*.*", &below, kSearchAll, &record) == 0) {
        levels.push_back({below, found});
        continue;
      }
    }
    more = DosFindNext(level.handle, &record) == 0;
  }
  return seen;
}

TEST_F(ParkedSearch, AWalkGoesOnInEveryLevel) {
  // Three levels of three directories, each with two files.
  std::vector<std::string> dirs = {"w"};
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    tmp.mkdir(dirs[at]);
    tmp.file(dirs[at] + "/F1");
    tmp.file(dirs[at] + "/f2");
    if (std::count(dirs[at].begin(), dirs[at].end(), '/') < 3)
      for (const char* d : {"/A", "/b", "/C"}) dirs.push_back(dirs[at] + d);
  }
  std::vector<std::string> parked = walk(tmp.at("w"));
  EXPECT_EQ(parked.size(), 39u + 80u);  // 39 directories below w, and 80 files
  for (std::size_t budget : {1u, 2u, 3u, 1000u}) {
    posix_testing::set_handle_budget(budget);
    EXPECT_EQ(walk(tmp.at("w")), parked) << budget;
  }
}

// Out of descriptors (a tiny limit, or descriptors held elsewhere in the
// process): the searches give up the handles kept to save work and park,
// and still read every directory; when not one descriptor can be had, a
// scan answers "access denied", never "no more files".
TEST_F(Search, OutOfDescriptorsTheSearchesStillGetThrough) {
  std::vector<std::string> dirs = {"w"};
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    tmp.mkdir(dirs[at]);
    tmp.file(dirs[at] + "/f");
    if (std::count(dirs[at].begin(), dirs[at].end(), '/') < 4)
      for (const char* d : {"/a", "/b"}) dirs.push_back(dirs[at] + d);
  }
  const std::vector<std::string> everything = walk(tmp.at("w"));
  ASSERT_EQ(everything.size(), 30u + 31u);  // 30 directories below w, 31 files
  const std::string top = tmp.at("w");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Three descriptors to spare, and a budget that would hold ten.
    struct rlimit limit;
    rlim_t open_now = static_cast<rlim_t>(vek::testing::open_descriptor_count());
    limit.rlim_cur = limit.rlim_max = open_now + 3;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(97);
    posix_testing::set_handle_budget(10);
    if (walk(top) != everything) ::_exit(1);
    // Every descriptor taken: nothing to be had.
    posix_testing::forget_resolved_directories();
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    SearchHandle handle = kNewSearchHandle;
    SearchRecord record;
    if (DosFindFirst(top + "/*.*", &handle, kSearchAll, &record) != kErrorAccessDenied) ::_exit(2);
    // With a few back, all again.
    for (int i = 0; i < 3 && !taken.empty(); ++i) {
      ::close(taken.back());
      taken.pop_back();
    }
    if (walk(top) != everything) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 97) GTEST_SKIP() << "cannot lower the limit of open files here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ParkedSearch, AParkedSearchWhoseDirectoryWasReplacedEnds) {
  tmp.mkdir("d");
  for (int i = 0; i < 5; ++i) tmp.file("d/f" + std::to_string(i));
  tmp.mkdir("other");
  SearchHandle first = kNewSearchHandle, second = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tmp.path() + "/d/*.*", &first, kSearchAll, &record), 0);
  ASSERT_EQ(DosFindFirst(tmp.path() + "/other/*.*", &second, kSearchAll, &record), 0);
  // The first search is parked now; its directory moves away and another
  // of the same name takes its place.
  ASSERT_EQ(::renameat(tmp.fd(), "d", tmp.fd(), "moved"), 0);
  tmp.mkdir("d");
  tmp.file("d/new");
  EXPECT_NE(DosFindNext(first, &record), 0);
  EXPECT_NE(DosFindNext(first, &record), 0);
  EXPECT_EQ(DosFindClose(first), 0);
  EXPECT_EQ(DosFindClose(second), 0);
}

}  // namespace
}  // namespace vek
