// What the reads of stored attributes cost on the real file system, and
// how a mount that does not support them is turned off: counted by the
// layer's own tally of the system calls that they make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/testing.h"
#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::find_all;
using vek::testing::named;
using vek::testing::TempDir;

class Sources : public ::testing::Test {
 protected:
  void SetUp() override { posix_testing::forget_attribute_mounts(); }
  void TearDown() override { posix_testing::forget_attribute_mounts(); }

  // The calls that one listing of `pattern` made, and its records.
  uint64_t calls_of(const std::string& pattern, uint16_t mask, SearchFields fields,
                    std::vector<SearchRecord>* records = nullptr) {
    uint64_t before = posix_testing::attribute_calls();
    std::vector<SearchRecord> found = find_all(pattern, mask, fields);
    if (records != nullptr) *records = found;
    return posix_testing::attribute_calls() - before;
  }

  // How many entries a scan reads, "." and ".." included.
  static std::size_t entries_of(const std::string& pattern) {
    return find_all(pattern, kSearchAll, kSearchFieldsNames).size();
  }

  TempDir tmp;
};

// The mount of a directory is looked up by its device (one fstat), and
// asked of the kernel (fstatfs) only the first time.
TEST_F(Sources, OneReadPerEntryAndOneFstatfsPerMount) {
  for (const char* name : {"a", "b", "c", "d", "e"}) tmp.file(name);
  tmp.mkdir("sub");
  for (const char* name : {"sub/f", "sub/g"}) tmp.file(name);
  tmp.set_attribute("b", std::string("0x2\0", 4));
  std::string pattern = tmp.path() + "/*.*";
  std::size_t entries = entries_of(pattern);
  ASSERT_EQ(entries, 8u);
  struct Case {
    const char* what;
    uint16_t mask;
    SearchFields fields;
    uint64_t calls;
  };
  const Case cases[] = {
      {"names, every entry admitted", kSearchAll, kSearchFieldsNames, 0},
      {"sizes and write stamps", kSearchAll,
       static_cast<SearchFields>(kSearchFieldsSizes | kSearchFieldsWriteStamp), 0},
      {"everything", kSearchAll, kSearchFieldsAll, entries + 2},
      {"the stored bits", kSearchAll, kSearchFieldsStored, entries + 2},
      {"the letters", kSearchAll, kSearchFieldsAttributes, entries + 2},
      {"creation stamps, which user.DOSATTRIB may hold", kSearchAll, kSearchFieldsCreationStamp,
       entries + 2},
      {"names, hidden entries turned away", kAttrDirectory | kAttrSystem, kSearchFieldsNames,
       entries + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    posix_testing::forget_attribute_mounts();
    EXPECT_EQ(calls_of(pattern, c.mask, c.fields), c.calls);
  }
  // The same directory again, by the same text: its source is known.
  std::vector<SearchRecord> found;
  EXPECT_EQ(calls_of(pattern, kSearchAll, kSearchFieldsAll, &found), entries);
  ASSERT_NE(named(found, "b"), nullptr);
  EXPECT_EQ(named(found, "b")->attributes, kAttrHidden);
  // Another directory of the same mount: its device, no fstatfs.
  std::string below = tmp.path() + "/sub/*.*";
  EXPECT_EQ(calls_of(below, kSearchAll, kSearchFieldsAll), entries_of(below) + 1);
}

// Operands in one directory, as an expanded pattern gives them: one choice
// of the source for all of them (an fstat, and the mount's fstatfs), and
// one read each.
TEST_F(Sources, OperandsInOneDirectoryShareItsSource) {
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) tmp.file(name);
  tmp.mkdir("sub");
  tmp.file("sub/e.c");
  uint64_t before = posix_testing::attribute_calls();
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"})
    ASSERT_TRUE(vek::testing::find_one(tmp.at(name), kSearchAll, kSearchFieldsStored));
  EXPECT_EQ(posix_testing::attribute_calls() - before, 4u + 2);
  // Another directory is chosen for again; coming back to the first too,
  // as only the latest is remembered: an fstat each, the mount known.
  before = posix_testing::attribute_calls();
  for (const char* name : {"sub/e.c", "a.c"})
    ASSERT_TRUE(vek::testing::find_one(tmp.at(name), kSearchAll, kSearchFieldsStored));
  EXPECT_EQ(posix_testing::attribute_calls() - before, 2u + 2);
}

// procfs answers EOPNOTSUPP for user.DOSATTRIB: after the first answer, its
// entries are not asked again, in that directory or in any other of the
// same mount, while other mounts still are.
TEST_F(Sources, NotSupportedTurnsTheReadOffForThatMount) {
  char probe[64];
  if (::getxattr("/proc/sys/kernel", "user.DOSATTRIB", probe, sizeof probe) >= 0 ||
      errno != EOPNOTSUPP || entries_of("/proc/sys/kernel/*.*") < 3 ||
      entries_of("/proc/sys/vm/*.*") < 3)
    GTEST_SKIP() << "no procfs that refuses user.DOSATTRIB at /proc/sys";
  for (const char* name : {"a", "b", "c"}) tmp.file(name);
  tmp.set_attribute("c", std::string("0x4\0", 4));
  std::string here = tmp.path() + "/*.*";
  std::size_t entries = entries_of(here);

  // fstat and fstatfs to know the mount, the first read, and the fstat that
  // makes sure that the entry is on the directory's own mount.
  EXPECT_EQ(calls_of("/proc/sys/kernel/*.*", kSearchAll, kSearchFieldsAll), 4u);
  // fstat, to know the mount.
  EXPECT_EQ(calls_of("/proc/sys/vm/*.*", kSearchAll, kSearchFieldsAll), 1u);
  // Another mount: fstat, fstatfs, and a read per entry.
  std::vector<SearchRecord> found;
  EXPECT_EQ(calls_of(here, kSearchAll, kSearchFieldsAll, &found), entries + 2);
  ASSERT_NE(named(found, "c"), nullptr);
  EXPECT_EQ(named(found, "c")->attributes, kAttrSystem);

  posix_testing::forget_attribute_mounts();
  EXPECT_EQ(calls_of(here, kSearchAll, kSearchFieldsAll), entries + 2);
  EXPECT_EQ(calls_of("/proc/sys/vm/*.*", kSearchAll, kSearchFieldsAll), 4u);
}

// A symbolic link that leads to a mount without support says nothing of
// the mount it is on.
TEST_F(Sources, ALinkToAnotherMountTurnsNothingOff) {
  char probe[64];
  if (::getxattr("/proc/sys/kernel/ostype", "user.DOSATTRIB", probe, sizeof probe) >= 0 ||
      errno != EOPNOTSUPP)
    GTEST_SKIP() << "no procfs that refuses user.DOSATTRIB at /proc/sys";
  tmp.symlink("/proc/sys/kernel/ostype", "away");
  for (const char* name : {"a", "b", "c"}) tmp.file(name);
  tmp.set_attribute("c", std::string("0x2\0", 4));
  std::string pattern = tmp.path() + "/*.*";
  std::size_t entries = entries_of(pattern);
  // A read per entry, and for the link the fstat that finds it elsewhere;
  // the mount's fstat and fstatfs the first time only (then the directory's
  // source is remembered).
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<SearchRecord> found;
    EXPECT_EQ(calls_of(pattern, kSearchAll, kSearchFieldsAll, &found),
              entries + 1 + (round == 0 ? 2 : 0));
    ASSERT_NE(named(found, "c"), nullptr);
    EXPECT_EQ(named(found, "c")->attributes, kAttrHidden);
  }
}

}  // namespace
}  // namespace vek
