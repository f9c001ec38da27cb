// The real vek binary's long lines and size forms on real files: attribute
// letters from the mode and from user.DOSATTRIB, stamps in the FAT range,
// 64-bit sizes, devices, links, and directories that cannot be searched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::from_hex;
using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;
using vek::testing::utc_seconds;
using vek::testing::written_lines;

class BinaryRecord : public ::testing::Test {
 protected:
  RunResult vek(const std::vector<std::string>& args, const std::string& cwd = "",
                bool unprivileged = false, const std::string& program = VEK_BINARY) {
    RunOptions options;
    options.cwd = cwd.empty() ? tmp.path() : cwd;
    options.unprivileged = unprivileged;
    return vek::testing::run_program(program, args, options);
  }
  TempDir tmp;
};

TEST_F(BinaryRecord, LongLinesOfFilesWithEveryKindOfAttribute) {
  tmp.mkdir("w");
  tmp.file("w/plain", "0123456789");
  tmp.stamp("w/plain", utc_seconds(1993, 3, 5, 14, 7, 30));
  tmp.file("w/ro", "", 0444);
  tmp.stamp("w/ro", utc_seconds(2000, 1, 1, 9, 5, 0));
  tmp.file("w/arch");
  tmp.set_attribute("w/arch", std::string("0x20\0", 5));
  tmp.stamp("w/arch", utc_seconds(2010, 6, 15, 12, 30, 0));
  tmp.file("w/sys");
  tmp.set_attribute("w/sys", from_hex("000005000500000011000000240000003931488ba891dd01"));
  tmp.stamp("w/sys", utc_seconds(2011, 11, 11, 11, 11, 11));
  tmp.file("w/HID.TXT");
  tmp.set_attribute("w/HID.TXT", from_hex("000005000500000011000000220000000420488ba891dd01"));
  tmp.stamp("w/HID.TXT", utc_seconds(2012, 12, 12, 12, 12, 12));
  tmp.file("w/.dot", "x");
  tmp.stamp("w/.dot", utc_seconds(1985, 7, 4, 0, 0, 0));
  tmp.mkdir("w/sub");
  tmp.stamp("w/sub", utc_seconds(2001, 2, 3, 4, 5, 6));
  tmp.file("w/old");
  tmp.stamp("w/old", 0);  // 1970: before the packed range
  tmp.file("w/future");
  tmp.stamp("w/future", utc_seconds(2200, 1, 1));  // after it
  tmp.file("w/big");
  int fd = ::openat(tmp.fd(), "w/big", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
  ::close(fd);
  tmp.stamp("w/big", utc_seconds(2020, 2, 29, 23, 59, 59));
  tmp.stamp("w", utc_seconds(2003, 3, 3, 3, 3, 3));
  tmp.stamp(".", utc_seconds(2004, 4, 4, 4, 4, 4));

  // Blocks: plain 1, big 5242880; a directory has no size.
  RunResult r = vek({"-l"}, tmp.at("w"));
  EXPECT_EQ(r.out, written_lines({
                       "total 5242881",
                       "a-----         0  15-Jun-2010  12:30  arch",
                       "------5368709120  29-Feb-2020  23:59  big",
                       "------         0   1-Jan-2200  00:00  future",
                       "------         0   1-Jan-1970  00:00  old",
                       "------        10   5-Mar-1993  14:07  plain",
                       "-----r         0   1-Jan-2000  09:05  ro",
                       "-d----         0   3-Feb-2001  04:05  sub",
                   }));
  EXPECT_EQ(r.err, "");

  r = vek({"-la"}, tmp.at("w"));
  EXPECT_EQ(r.out, written_lines({
                       "total 5242882",
                       "-d----         0   3-Mar-2003  03:03  .",
                       "-d----         0   4-Apr-2004  04:04  ..",
                       "----h-         1   4-Jul-1985  00:00  .dot",
                       "a-----         0  15-Jun-2010  12:30  arch",
                       "------5368709120  29-Feb-2020  23:59  big",
                       "------         0   1-Jan-2200  00:00  future",
                       "a---h-         0  12-Dec-2012  12:12  hid.txt",
                       "------         0   1-Jan-1970  00:00  old",
                       "------        10   5-Mar-1993  14:07  plain",
                       "-----r         0   1-Jan-2000  09:05  ro",
                       "-d----         0   3-Feb-2001  04:05  sub",
                       "a--s--         0  11-Nov-2011  11:11  sys",
                   }));

  // The creation stamp: stored by the SMB server for sys (a system file,
  // listed with -a).
  r = vek({"-lca", "sys"}, tmp.at("w"));
  EXPECT_EQ(r.out, written_lines({"a--s--         0  22-Dec-2026  00:08  sys"}));

  r = vek({"-s", "big", "plain", "sub"}, tmp.at("w"));
  EXPECT_EQ(r.out, written_lines({"5242880 big", "    1 plain", "", "sub:"}));
}

TEST_F(BinaryRecord, LastAccessStamps) {
  tmp.file("f");
  tmp.stamp("f", utc_seconds(1999, 1, 2, 3, 4, 0), utc_seconds(2021, 5, 6, 7, 8, 9));
  RunResult r = vek({"-lu", "f"});
  EXPECT_EQ(r.out, written_lines({"------         0   6-May-2021  07:08  f"}));
}

TEST_F(BinaryRecord, Devices) {
  RunResult r = vek({"-l", "/dev/null"});
  ASSERT_GE(r.out.size(), 16u);
  EXPECT_EQ(r.out.substr(0, 16), "DEVICE  00000103");
  EXPECT_EQ(r.out.substr(r.out.size() - 12), "  /dev/null\n");
  r = vek({"-s", "/dev/null", "/dev/zero"});
  EXPECT_EQ(r.out, written_lines({"    0 /dev/null", "    0 /dev/zero"}));
  if (::mknodat(tmp.fd(), "NUL", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknodat(tmp.fd(), "disk", S_IFBLK | 0600, makedev(259, 0x12345)) != 0)
    GTEST_SKIP() << "cannot make devices here: " << std::strerror(errno);
  tmp.stamp("NUL", utc_seconds(1995, 5, 5, 5, 5, 5));
  tmp.stamp("disk", utc_seconds(1996, 6, 6, 6, 6, 6));
  tmp.file("plain", std::string(1500, 'x'));
  tmp.stamp("plain", utc_seconds(1997, 7, 7, 7, 7, 7));
  // A device's size field holds its number: it counts no blocks, in the
  // total and in the size form; only the file's 2 blocks count.
  r = vek({"-l"});
  EXPECT_EQ(r.out, written_lines({"total 2", "DEVICE  12310345   6-Jun-1996  06:06  disk",
                                  "DEVICE  00000103   5-May-1995  05:05  nul",
                                  "------      1500   7-Jul-1997  07:07  plain"}));
  r = vek({"-s"});
  EXPECT_EQ(r.out, written_lines({"    0 disk", "    0 nul", "    2 plain"}));
}

TEST_F(BinaryRecord, SymbolicLinks) {
  tmp.mkdir("dir");
  tmp.stamp("dir", utc_seconds(2002, 2, 2, 2, 2, 2));
  tmp.file("file", "12345");
  tmp.stamp("file", utc_seconds(2003, 3, 3, 3, 3, 3));
  tmp.symlink("dir", "to-dir");
  tmp.symlink("file", "to-file");
  tmp.symlink("nowhere", "dangle");
  tmp.stamp("dangle", utc_seconds(1999, 9, 9, 9, 9, 10));
  RunResult r = vek({"-lF"});
  // A link shows its target; a link to nothing shows itself. Blocks:
  // dangle, file and to-file one each.
  EXPECT_EQ(r.out, written_lines({
                       "total 3",
                       "------         7   9-Sep-1999  09:09  dangle",
                       "-d----         0   2-Feb-2002  02:02  dir/",
                       "------         5   3-Mar-2003  03:03  file",
                       "-d----         0   2-Feb-2002  02:02  to-dir/",
                       "------         5   3-Mar-2003  03:03  to-file",
                   }));
}

// procfs answers "not supported" for user.DOSATTRIB. A link onto it in one
// directory says nothing of the mount that holds the link: the stored
// attributes of another directory on that mount are still read, and its
// hidden file is turned away.
TEST_F(BinaryRecord, ALinkOntoProcfsTurnsNothingOffForAnotherDirectory) {
  char probe[64];
  if (::getxattr("/proc/sys/kernel/ostype", "user.DOSATTRIB", probe, sizeof probe) >= 0 ||
      errno != EOPNOTSUPP)
    GTEST_SKIP() << "no procfs that refuses user.DOSATTRIB at /proc/sys";
  tmp.mkdir("A");
  tmp.symlink("/proc/sys/kernel/ostype", "A/away");
  tmp.file("A/a");
  tmp.mkdir("B");
  tmp.file("B/h");
  tmp.set_attribute("B/h", std::string("0x2\0", 4));
  tmp.file("B/plain");
  RunResult r = vek({"A", "B"});
  EXPECT_EQ(r.out, written_lines({"", "A:", "a", "away", "", "B:", "plain"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The same when each is walked (the link's directory first).
  r = vek({"-R", "A", "B"});
  EXPECT_EQ(r.out, written_lines({"", "A:", "a", "away", "", "B:", "plain"}));
}

TEST_F(BinaryRecord, ADirectoryThatCanBeReadButNotSearched) {
  tmp.chmod(".", 0755);
  tmp.mkdir("noexec");
  tmp.file("noexec/f", "abc");
  tmp.mkdir("noexec/d");
  tmp.file("noexec/.h");
  tmp.chmod("noexec", 0644);
  tmp.mkdir("noread");
  tmp.file("noread/g", "abcd");
  tmp.stamp("noread/g", utc_seconds(2005, 5, 5, 5, 5, 5));
  tmp.chmod("noread", 0311);
  // A copy of the program that the unprivileged user may run.
  {
    std::ifstream in(VEK_BINARY, std::ios::binary);
    std::ofstream out(tmp.at("vek"), std::ios::binary);
    out << in.rdbuf();
  }
  tmp.chmod("vek", 0755);
  RunResult r = vek({"-l", "noexec", "noread", "noread/g"}, "", true, tmp.at("vek"));
  if (r.status == 125) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // Names, the directory bit and no stamps where the metadata cannot be
  // read; where the directory cannot be read, its header and "total" line,
  // and a message (with status 1), though a name in it is found.
  EXPECT_EQ(r.out, written_lines({
                       "------         4   5-May-2005  05:05  noread/g",
                       "",
                       "noexec:",
                       "total 0",
                       "-d----         0  -----------  --:--  d",
                       "------         0  -----------  --:--  f",
                       "",
                       "noread:",
                       "total 0",
                   }));
  EXPECT_EQ(r.err, "noread : cannot read (Permission denied)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace vek
