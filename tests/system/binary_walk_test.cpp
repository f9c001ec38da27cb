// The real vek binary's -R walk with its directories read ahead on worker
// threads, against the same walk on a single CPU (where nothing is read
// ahead): every byte of the output and of the messages, and the exit
// status, are the same, also with access times that the reading sets, and
// around a directory too large to read ahead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;
using vek::testing::utc_seconds;
using vek::testing::written_lines;

class BinaryWalk : public ::testing::Test {
 protected:
  RunResult vek(const std::vector<std::string>& args, bool one_cpu,
                const std::string& zone = "UTC0") {
    RunOptions options;
    options.cwd = tmp.path();
    options.one_cpu = one_cpu;
    options.environment = {"TZ=" + zone};
    return vek::testing::run_program(VEK_BINARY, args, options);
  }
  TempDir tmp;
};

TEST_F(BinaryWalk, TheWalkReadAheadWritesWhatTheListingAloneWrites) {
  // Wide and deep enough for every worker, with a bit of everything that
  // a long line shows.
  tmp.mkdir("top");
  tmp.mkdir("top/.unseen");
  tmp.file("top/.unseen/never");
  for (int i = 0; i < 16; ++i) {
    std::string sub = "top/Dir" + std::to_string(i);
    tmp.mkdir(sub);
    for (int j = 0; j < 4; ++j) {
      std::string deeper = sub + "/Sub" + std::to_string(j);
      tmp.mkdir(deeper);
      for (int k = 0; k < 6; ++k) {
        std::string file = deeper + "/File" + std::to_string(k) + (k % 2 ? ".EXE" : ".txt");
        tmp.file(file, std::string(static_cast<std::size_t>(i * k), 'x'), k == 3 ? 0444 : 0644);
        tmp.stamp(file, utc_seconds(1990 + i, 1 + j, 1 + k, i, j, k), utc_seconds(2000 + k, 6, 1));
      }
      tmp.file(deeper + "/.hidden");
      tmp.file(deeper + "/stored");
      tmp.set_attribute(deeper + "/stored", std::string(j % 2 ? "0x2\0" : "0x21\0", j % 2 ? 4 : 5));
    }
    tmp.symlink("Sub0", sub + "/link");
  }
  for (const char* flags : {"-R", "-lR", "-aR", "-AlR", "-lRt", "-lRu", "-lRc", "-sR", "-FRx"}) {
    SCOPED_TRACE(flags);
    RunResult alone = vek({flags, "top"}, true);
    ASSERT_EQ(alone.status, 0);
    ASSERT_GT(alone.out.size(), 1000u);
    for (int run = 0; run < 3; ++run) {
      RunResult ahead = vek({flags, "top"}, false);
      EXPECT_EQ(ahead.status, 0);
      EXPECT_EQ(ahead.err, alone.err);
      EXPECT_TRUE(ahead.out == alone.out)
          << ahead.out.size() << " bytes against " << alone.out.size();
    }
  }
}

// The workers pack the stamps of the groups that they make without the C
// library's lock, by the zone's rules as the C library reads them; where
// those cannot be read with certainty, the listing's thread packs them by
// the C library (and no group with stamps is made ahead). Either way every
// line is the one that the listing alone writes, and each stamp is the
// local time that localtime_r gives: around the changes of summer time,
// half an hour of it (Lord Howe), and a leap second (right/UTC).
TEST_F(BinaryWalk, InEveryZoneTheStampsAreTheLocalTimeOfTheLibrary) {
  const int64_t stamps[] = {utc_seconds(2021, 3, 14, 6, 59, 59),
                            utc_seconds(2021, 3, 14, 7, 0, 0),
                            utc_seconds(2021, 11, 7, 5, 59, 59),
                            utc_seconds(2021, 11, 7, 6, 0, 0),
                            utc_seconds(2021, 4, 3, 14, 59, 59),
                            utc_seconds(2021, 4, 3, 15, 0, 0),
                            utc_seconds(2021, 10, 2, 15, 59, 59),
                            utc_seconds(2021, 10, 2, 16, 0, 0),
                            1483228826,
                            1483228827,
                            utc_seconds(1970, 1, 1),
                            utc_seconds(2107, 12, 31, 23, 59, 59),
                            utc_seconds(1601, 1, 1),
                            utc_seconds(2400, 6, 30, 12)};
  tmp.mkdir("top");
  for (int d = 0; d < 12; ++d) {
    std::string dir = "top/d" + std::to_string(d);
    tmp.mkdir(dir);
    for (std::size_t i = 0; i < std::size(stamps); ++i) {
      std::string file = dir + "/f" + std::to_string(i);
      tmp.file(file);
      tmp.stamp(file, stamps[i] + d, stamps[i] + d);
    }
  }
  for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "right/UTC",
                           "EST5EDT,M3.2.0,M11.1.0", "ABC5DEF", "Asia/Kathmandu"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (const char* flags : {"-lR", "-lRt", "-lRu"}) {
      SCOPED_TRACE(flags);
      RunResult alone = vek({flags, "top"}, true, zone);
      ASSERT_EQ(alone.status, 0);
      RunResult ahead = vek({flags, "top"}, false, zone);
      EXPECT_EQ(ahead.status, 0);
      EXPECT_TRUE(ahead.out == alone.out);
      // Each line's date and time, against the C library's local time.
      std::size_t checked = 0;
      std::string directory;
      std::istringstream text(ahead.out);
      for (std::string line; std::getline(text, line);) {
        if (line.size() > 1 && line.back() == ':') directory = line.substr(0, line.size() - 1);
        std::size_t at = line.rfind("  f");
        if (at == std::string::npos || directory.size() < 2) continue;
        // The stamp as the file system holds it (ext4 holds no year before
        // 1902, and clamps).
        std::size_t i = std::stoul(line.substr(at + 3));
        struct stat st;
        ASSERT_EQ(::lstat(tmp.at(directory + "/f" + std::to_string(i)).c_str(), &st), 0);
        std::time_t t = std::strcmp(flags, "-lRu") == 0 ? st.st_atime : st.st_mtime;
        std::tm local{};
        ASSERT_NE(::localtime_r(&t, &local), nullptr);
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char expected[64];
        std::snprintf(expected, sizeof expected, "%2d-%s-%04d  %02d:%02d  f%zu", local.tm_mday,
                      months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, i);
        EXPECT_EQ(line.substr(line.size() - std::strlen(expected)), expected) << line;
        ++checked;
      }
      EXPECT_EQ(checked, 12 * std::size(stamps));
    }
  }
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
}

// Reading a directory may set its access time (here, where the times of
// its last access and change lie long ago), and the listing of its parent
// shows that time under -u: as the listing alone reads each directory only
// after its parent's listing, so does the read ahead.
TEST_F(BinaryWalk, AccessTimesAreThoseThatTheListingAloneShows) {
  std::vector<std::string> directories = {"top"};
  tmp.mkdir("top");
  for (int i = 0; i < 12; ++i) {
    std::string sub = "top/d" + std::to_string(i);
    directories.push_back(sub);
    tmp.mkdir(sub);
    for (int j = 0; j < 4; ++j) {
      directories.push_back(sub + "/e" + std::to_string(j));
      tmp.mkdir(directories.back());
      tmp.file(directories.back() + "/f");
    }
  }
  auto long_ago = [&] {
    for (auto it = directories.rbegin(); it != directories.rend(); ++it)
      tmp.stamp(*it, utc_seconds(2001, 1, 1), utc_seconds(2001, 1, 1));
  };
  long_ago();
  RunResult alone = vek({"-luR", "top"}, true);
  ASSERT_EQ(alone.status, 0);
  // Every subdirectory's line shows the old time: it was read only after.
  std::size_t directory_lines = 0;
  for (std::size_t at = 0; (at = alone.out.find("\n-d----", at)) != std::string::npos; ++at) {
    ++directory_lines;
    EXPECT_EQ(alone.out.compare(at + 1 + 19, 10, "1-Jan-2001"), 0) << alone.out.substr(at, 40);
  }
  EXPECT_EQ(directory_lines, directories.size() - 1);
  // Right after the times are set, the directories' change times lie in
  // the clock's current tick, and the listing reads every directory again
  // itself; a little later it takes what the workers read.
  for (int run = 0; run < 4; ++run) {
    long_ago();
    if (run % 2) ::usleep(50 * 1000);
    RunResult ahead = vek({"-luR", "top"}, false);
    EXPECT_EQ(ahead.status, 0);
    EXPECT_TRUE(ahead.out == alone.out) << ahead.out;
  }
}

// A directory of more entries than the workers keep in memory is listed by
// the listing's own scan as it reads; the walk around it is read ahead as
// ever, and the output is the same.
TEST_F(BinaryWalk, ADirectoryTooLargeToReadAheadIsListedAsItIsRead) {
  tmp.mkdir("top");
  tmp.mkdir("top/big");
  tmp.numbered_files("top/big", 5000, "F%05d.txt");
  ASSERT_FALSE(HasFatalFailure());
  tmp.mkdir("top/big/below");
  tmp.file("top/big/below/one");
  for (int i = 0; i < 8; ++i) {
    tmp.mkdir("top/small" + std::to_string(i));
    tmp.file("top/small" + std::to_string(i) + "/one");
  }
  for (const char* flags : {"-R", "-lR"}) {
    SCOPED_TRACE(flags);
    RunResult alone = vek({flags, "top"}, true);
    ASSERT_EQ(alone.status, 0);
    ASSERT_NE(alone.out.find("f04999.txt"), std::string::npos);
    ASSERT_NE(alone.out.find("top/big/below:"), std::string::npos);
    for (int run = 0; run < 3; ++run) {
      RunResult ahead = vek({flags, "top"}, false);
      EXPECT_EQ(ahead.status, 0);
      EXPECT_EQ(ahead.err, alone.err);
      EXPECT_TRUE(ahead.out == alone.out)
          << ahead.out.size() << " bytes against " << alone.out.size();
    }
  }
}

// With most descriptors below the limit held already (inherited, as from a
// shell that keeps many open), the walk lists every directory once, as the
// listing alone does: the read ahead takes its share from the descriptors
// still free, not from the limit, and never the ones that the listing
// needs. Each case runs several times, as the workers race the listing.
TEST_F(BinaryWalk, TheReadAheadLeavesTheListingTheDescriptorsItNeeds) {
  // t/d1..d8/s1..s4/t1..t3, every directory without files.
  tmp.mkdir("t");
  for (int d = 1; d <= 8; ++d) {
    std::string dn = "t/d" + std::to_string(d);
    tmp.mkdir(dn);
    for (int s = 1; s <= 4; ++s) {
      std::string sn = dn + "/s" + std::to_string(s);
      tmp.mkdir(sn);
      for (int t = 1; t <= 3; ++t) tmp.mkdir(sn + "/t" + std::to_string(t));
    }
  }
  // Each directory's header and sorted names, then each subdirectory's
  // listing in the order in which the kernel reads them.
  std::function<void(const std::string&, std::string*)> expect = [&](const std::string& path,
                                                                     std::string* out) {
    std::vector<std::string> below;
    for (const std::string& name : tmp.read_order(path))
      if (name != "." && name != "..") below.push_back(name);
    std::vector<std::string> sorted = below;
    std::sort(sorted.begin(), sorted.end());
    *out += "\n" + path + ":\n";
    for (const std::string& name : sorted) *out += name + "\n";
    for (const std::string& name : below) expect(path + "/" + name, out);
  };
  std::string expected;
  expect("t", &expected);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), ':'), 1 + 8 + 32 + 96);
  struct Case {
    long limit, free;
    bool one_cpu;
  };
  const Case cases[] = {{64, 6, false},   {64, 7, false},   {128, 6, false},   {256, 7, false},
                        {1024, 6, false}, {1024, 7, false}, {1024, 40, false}, {64, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " open at most, " + std::to_string(c.free) + " free" +
                 (c.one_cpu ? ", one CPU" : ""));
    RunOptions options;
    options.cwd = tmp.path();
    options.open_files = c.limit;
    options.free_files = c.free;
    options.one_cpu = c.one_cpu;
    for (int run = 0; run < 8; ++run) {
      RunResult r = vek::testing::run_program(VEK_BINARY, {"-R", "t"}, options);
      if (r.status == 123) GTEST_SKIP() << "cannot lower the limit of open files here";
      ASSERT_EQ(r.err, "") << "run " << run;
      ASSERT_EQ(r.status, 0) << "run " << run;
      ASSERT_TRUE(r.out == expected) << "run " << run << ": " << r.out;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Memory that runs out in the middle of a walk (a limit of the data
// segment) ends it at once with the table's message, whatever the workers
// were doing: the listings before stay as written, and nothing crashes.
TEST_F(BinaryWalk, AWalkThatRunsOutOfMemoryEndsWithTheTablesMessage) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
  tmp.mkdir("top");
  tmp.mkdir("top/big");
  // Long names: a few megabytes of them in one group.
  tmp.numbered_files("top/big", 30000, ("f%d" + std::string(200, 'x')).c_str());
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 0; i < 4; ++i) {
    tmp.mkdir("top/small" + std::to_string(i));
    tmp.file("top/small" + std::to_string(i) + "/one");
  }
  // The top's listing, then its subdirectories up to "big", in the order
  // of the directory.
  std::vector<std::string> before = {"", "top:", "big"};
  std::vector<std::string> order = tmp.read_order("top");
  for (const std::string& name : order)
    if (name.rfind("small", 0) == 0) before.push_back(name);
  std::sort(before.begin() + 2, before.end());
  for (const std::string& name : order) {
    if (name == "big") break;
    if (name.rfind("small", 0) != 0) continue;
    before.insert(before.end(), {"", "top/" + name + ":", "one"});
  }
  RunResult whole = vek({"-AR", "top"}, false);
  ASSERT_EQ(whole.status, 0);
  int ran_out = 0;
  for (long mib = 4; mib <= 16; ++mib) {
    SCOPED_TRACE(mib);
    RunOptions options;
    options.cwd = tmp.path();
    options.data_bytes = mib << 20;
    RunResult r = vek::testing::run_program(VEK_BINARY, {"-AR", "top"}, options);
    if (r.status == 0) {
      EXPECT_TRUE(r.out == whole.out);
      continue;
    }
    ++ran_out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vek: too many files\n");
    EXPECT_EQ(r.out, written_lines(before));
  }
  if (ran_out == 0) GTEST_SKIP() << "no limit from 4 to 16 MiB made the walk run out of memory";
}

// A chain of directories "d", `levels` deep below "top", each holding a
// file "f": the output of `vek -R top`.
std::string chain_listing(int levels) {
  std::string expected;
  std::string path = "top";
  for (int i = 0; i <= levels; ++i) {
    expected += "\n" + path + ":\n";
    if (i < levels) expected += "d\n";
    expected += "f\n";
    path += "/d";
  }
  return expected;
}

// Memory that runs out anywhere in a deep walk, in the searches' own
// bookkeeping as in the table, ends the run with the table's message and
// status 1, after the listings before as they were written; with enough of
// it the walk is whole. Never an abort, at any limit from the smallest
// that the C++ runtime starts with.
TEST_F(BinaryWalk, ADeepWalkThatRunsOutOfMemoryEndsWithTheTablesMessage) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
  constexpr int kLevels = 1500;
  // The chain, with its file in every level, each made relative to the
  // level above.
  int fd = ::dup(tmp.fd());
  for (int i = 0; i <= kLevels; ++i) {
    const char* name = i == 0 ? "top" : "d";
    ASSERT_EQ(::mkdirat(fd, name, 0755), 0);
    int below = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
    ASSERT_GE(fd, 0);
    ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  ::close(fd);
  for (const char* flags : {"-R", "-lR"}) {
    SCOPED_TRACE(flags);
    RunResult whole = vek({flags, "top"}, false);
    ASSERT_EQ(whole.status, 0);
    if (std::string(flags) == "-R") {
      ASSERT_TRUE(whole.out == chain_listing(kLevels));
    }
    int ran_out = 0, whole_runs = 0;
    for (long kib = 384; kib <= 6 * 1024; kib += 192) {
      SCOPED_TRACE(kib);
      RunOptions options;
      options.cwd = tmp.path();
      options.data_bytes = kib << 10;
      options.one_cpu = kib % 384 == 0;
      RunResult r = vek::testing::run_program(VEK_BINARY, {flags, "top"}, options);
      if (r.status == 0) {
        ++whole_runs;
        EXPECT_TRUE(r.out == whole.out);
        EXPECT_EQ(r.err, "");
        continue;
      }
      ++ran_out;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vek: too many files\n");
      EXPECT_LT(r.out.size(), whole.out.size());
      EXPECT_TRUE(whole.out.compare(0, r.out.size(), r.out) == 0) << "not what the walk writes";
      if (HasFailure()) break;
    }
    EXPECT_GT(ran_out, 0);
    EXPECT_GT(whole_runs, 0);
  }
}

// The threads that read ahead and fill records take their stacks and heaps
// from the data limit too: within a limit that a listing fits in on one
// CPU (no thread but the listing's), it fits on all of them, with a
// little to spare, and lists the same.
TEST_F(BinaryWalk, AListingThatFitsTheDataLimitOnOneCpuFitsOnEvery) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
  // A directory of several reads' names, for the record fill's helpers,
  // and subdirectories, for the read ahead's workers.
  ASSERT_EQ(::mkdirat(tmp.fd(), "big", 0755), 0);
  int big = ::openat(tmp.fd(), "big", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(big, 0);
  for (int i = 0; i < 20000; ++i) {
    std::string name = "a file of the big directory " + std::to_string(i);
    ::close(::openat(big, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "sub" + std::to_string(i);
    ASSERT_EQ(::mkdirat(big, name.c_str(), 0755), 0);
    int sub = ::openat(big, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);
    for (int j = 0; j < 50; ++j)
      ::close(::openat(sub, std::to_string(j).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(sub);
  }
  ::close(big);
  for (const char* flags : {"-l", "-lR"}) {
    SCOPED_TRACE(flags);
    RunResult whole = vek({flags, "big"}, false);
    ASSERT_EQ(whole.status, 0);
    RunOptions options;
    options.cwd = tmp.path();
    options.environment = {"TZ=UTC0"};
    long fits = 0;
    for (long kib = 2048; kib <= 32 * 1024 && fits == 0; kib += 512) {
      options.data_bytes = kib << 10;
      options.one_cpu = true;
      if (vek::testing::run_program(VEK_BINARY, {flags, "big"}, options).status == 0) fits = kib;
    }
    ASSERT_GT(fits, 0) << "no limit up to 32 MiB was enough on one CPU";
    options.data_bytes = (fits + 2048) << 10;
    options.one_cpu = false;
    RunResult r = vek::testing::run_program(VEK_BINARY, {flags, "big"}, options);
    EXPECT_EQ(r.status, 0) << "at " << fits + 2048 << " KiB: " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == whole.out);
  }
}

// A walk keeps one path text, not one for every level: six thousand levels
// fit in a few megabytes (each level holding a copy of its path, or of its
// path and every ancestor's, would need hundreds). The output, some 36
// megabytes of headers, goes to a file.
TEST_F(BinaryWalk, AWalkSixThousandLevelsDeepFitsInAFewMegabytes) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory does not bear a limit of the data";
  constexpr int kLevels = 6000;
  ASSERT_NO_FATAL_FAILURE(tmp.chain(
      "top", kLevels, [](int) { return "d"; }, "f"));
  tmp.file("listing");
  RunOptions options;
  options.cwd = tmp.path();
  options.data_bytes = 24L << 20;
  options.stdout_path = tmp.at("listing");
  RunResult r = vek::testing::run_program(VEK_BINARY, {"-R", "top"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string listing = vek::test_support::read_whole_file(tmp.at("listing"));
  // Every level's header and entry, and the last one's file.
  std::size_t expected = 0;
  for (int i = 0; i <= kLevels; ++i) expected += 1 + (3 + 2 * std::size_t(i)) + 2 + 2;
  EXPECT_EQ(listing.size(), expected);
  std::string last = "top";
  for (int i = 0; i < kLevels; ++i) last += "/d";
  EXPECT_EQ(listing.substr(listing.size() - last.size() - 4), last + ":\nf\n");
  ::unlink(tmp.at("listing").c_str());
}

}  // namespace
}  // namespace vek
