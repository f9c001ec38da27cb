// What a search record holds on the real file system: attributes from the
// mode bits, the name and user.DOSATTRIB; sizes, device numbers and stamps;
// symbolic links; entries whose metadata cannot be read or that vanish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/stamps.h"
#include "platform/posix/testing.h"
#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::find_all;
using vek::testing::find_one;
using vek::testing::from_hex;
using vek::testing::named;
using vek::testing::TempDir;
using vek::testing::utc_seconds;

// Both names stand for packed values in the 16-bit DOS layout. A date holds years since 1980 from
// bit 9, the month from bit 5 and the day below it, while a time holds hours from bit 11, minutes
// from bit 5 and seconds halved. So 1993-03-05 is 13 << 9 | 3 << 5 | 5 = 0x1A65.
constexpr auto date_of = vek::test_support::packed_date;
constexpr auto time_of = vek::test_support::packed_time;

// Gives a test its own temporary directory and a fixed time zone. Expected dates and times are
// built from UTC, so a zone taken from the machine would shift the stamps by its offset and could
// change the day.
class Record : public ::testing::Test {
 protected:
  // tzset makes the C library take up the changed TZ; setenv alone does not promise that for later
  // conversions such as localtime_r.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  TempDir tmp;
};

// Only the owner's write bit decides. Mode 0466 lets group and others write but is still
// read-only, and 0200 cannot be read by its owner yet carries no attribute. The directory shows
// that the same bit is added to the directory attribute rather than replacing it.
TEST_F(Record, ReadOnlyFromTheOwnersWriteBit) {
  struct Case {
    const char* name;
    mode_t mode;
    uint16_t attributes;
  };
  const Case cases[] = {
      {"r444", 0444, kAttrReadOnly},
      {"r400", 0400, kAttrReadOnly},
      {"r000", 0000, kAttrReadOnly},
      {"w644", 0644, 0},
      {"w200", 0200, 0},
      {"r466", 0466, kAttrReadOnly},
  };
  for (const Case& c : cases) tmp.file(c.name, "", c.mode);
  tmp.mkdir("rodir", 0555);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> r = find_one(tmp.at(c.name));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attributes, c.attributes);
  }
  std::optional<SearchRecord> dir = find_one(tmp.at("rodir"));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->attributes, kAttrDirectory | kAttrReadOnly);
}

// The leading dot hides a name except for the two directory entries "." and "..", while "..." is
// an ordinary name and is hidden. A dot at the end, as in "name.", does not count.
TEST_F(Record, HiddenFromALeadingDot) {
  tmp.file(".profile");
  tmp.file("name.");
  tmp.mkdir(".dir");
  tmp.file("...");
  std::vector<SearchRecord> all = find_all(tmp.path() + "/*.*");
  // Four entries made above, plus "." and "..".
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(named(all, ".profile")->attributes, kAttrHidden);
  EXPECT_EQ(named(all, "name.")->attributes, 0);
  EXPECT_EQ(named(all, ".dir")->attributes, kAttrHidden | kAttrDirectory);
  EXPECT_EQ(named(all, "...")->attributes, kAttrHidden);
  EXPECT_EQ(named(all, ".")->attributes, kAttrDirectory);
  EXPECT_EQ(named(all, "..")->attributes, kAttrDirectory);
}

// Stored attributes are read by the directory-relative call and, as on a
// kernel without it, by path; both give the same records.
class StoredAttributes : public Record, public ::testing::WithParamInterface<bool> {
 protected:
  // The override replaces the base version, so Record::SetUp has to be called by hand or the zone
  // would stay unset. The value returned by the switch is kept, and TearDown puts it back so that
  // the choice does not reach later tests.
  void SetUp() override {
    Record::SetUp();
    previous_ = posix_testing::use_path_attribute_reads(GetParam());
  }
  void TearDown() override { posix_testing::use_path_attribute_reads(previous_); }
  bool previous_ = false;
};

// The parameter is false for reads relative to the directory and true for reads by path. The
// generator puts that into the test name, as in Reads/StoredAttributes.SambaValues/ByPath, so a
// failure shows which way of reading it came from.
INSTANTIATE_TEST_SUITE_P(Reads, StoredAttributes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ByPath" : "ByDirectoryHandle";
                         });

TEST_P(StoredAttributes, SambaValues) {
  // What Samba 4.17 wrote after "smbclient setmode" on each; every value
  // also holds the creation time 2026-12-22 00:08:16 UTC.
  struct Case {
    const char* name;
    const char* hex;
    bool directory;
    uint16_t attributes;
  };
  const Case cases[] = {
      {"HDIR", "0000050005000000110000001200000059f0488ba891dd01", true, 0x12},
      {"HID.TXT", "000005000500000011000000220000000420488ba891dd01", false, 0x22},
      {"plain.c", "0000050005000000110000000000000063ab488ba891dd01", false, 0x00},
      {"sys.dat", "000005000500000011000000240000003931488ba891dd01", false, 0x24},
  };
  for (const Case& c : cases) {
    // The entry must be of the kind that the expected attributes describe: HDIR is expected to
    // have 0x12, which includes the directory bit.
    if (c.directory) tmp.mkdir(c.name);
    else tmp.file(c.name);
    tmp.set_attribute(c.name, from_hex(c.hex));
  }
  std::vector<SearchRecord> all = find_all(tmp.path() + "/*.*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> one = find_one(tmp.at(c.name));
    ASSERT_TRUE(one);
    // Checks the record from the scan and the one from the lookup by name against the same values,
    // since the two searches could fill a record differently. The cast gives both list elements
    // one pointer type, which the braced list needs to deduce its own.
    for (const SearchRecord* r : {named(all, c.name), static_cast<const SearchRecord*>(&*one)}) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->attributes, c.attributes);
      EXPECT_EQ(r->creation_date, date_of(2026, 12, 22));
      EXPECT_EQ(r->creation_time, time_of(0, 8, 16));
    }
  }
}

// Covers text values, with and without the mode's read-only bit, and values that must count as no
// stored attributes at all. Of 0xff only 0x27 remains: read-only 0x01, hidden 0x02, system 0x04
// and archive 0x20. The other bits, the directory bit 0x10 among them, are not taken from the
// text.
TEST_P(StoredAttributes, TextValuesAndValuesThatDoNotParse) {
  struct Case {
    const char* name;
    // A std::string with an explicit length, because the values contain NUL bytes. Built from the
    // bare literal, "0x22\0" would lose its final NUL and the short record, which starts with one,
    // would become empty.
    std::string value;
    mode_t mode;
    uint16_t attributes;
  };
  const Case cases[] = {
      {"hidden-archive", std::string("0x22\0", 5), 0644, 0x22},
      {"read-only", std::string("0x1\0", 4), 0644, 0x01},
      {"both-read-only", std::string("0x1\0", 4), 0444, 0x01},
      {"all-bits", std::string("0xff\0", 5), 0644, 0x27},
      {"garbage", "not a value", 0644, 0},
      {"empty", "", 0644, 0},
      {"short-record", std::string("\0\0\x05\0\x05\0\0\0\x11\0", 10), 0644, 0},
      {"long-value", std::string("0x24\0", 5) + std::string(3000, 'z'), 0644, 0x24},
  };
  for (const Case& c : cases) {
    tmp.file(c.name, "", 0644);
    tmp.set_attribute(c.name, c.value);
    // The mode is set after the attribute. Linux wants write permission on the file for a user.*
    // attribute, so with 0444 in place first an ordinary owner could not store the value.
    tmp.chmod(c.name, c.mode);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> r = find_one(tmp.at(c.name));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attributes, c.attributes);
  }
  // Relative to the current directory.
  char* saved = ::getcwd(nullptr, 0);
  // From here to the second chdir the searches have no directory part. The name is also given in
  // capitals, so it has to be resolved through the current directory without regard to case. The
  // old directory is restored before the results are checked, so a failed check on them does not
  // leave the process in the temporary one.
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  std::optional<SearchRecord> here = find_one("HIDDEN-ARCHIVE");
  std::vector<SearchRecord> all = find_all("*.*");
  ASSERT_EQ(::chdir(saved), 0);
  std::free(saved);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->attributes, 0x22);
  ASSERT_NE(named(all, "hidden-archive"), nullptr);
  EXPECT_EQ(named(all, "hidden-archive")->attributes, 0x22);
}

// First a link whose target has a stored value: the record shows the target's system bit together
// with the link bit. Then a file so deep that its full path is too long for a single system call.
TEST_P(StoredAttributes, ALinkShowsItsTargetsAttributes) {
  tmp.mkdir("d");
  tmp.file("d/target");
  tmp.set_attribute("d/target", std::string("0x4\0", 4));
  tmp.symlink("d/target", "link");
  std::optional<SearchRecord> r = find_one(tmp.at("link"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->attributes, kAttrSystem | kAttrLink);
  // Deep below PATH_MAX's reach, too.
  std::string deep = "d";
  // Eighteen levels of 250 characters and a slash make 18 * 251 = 4518 bytes, above Linux's
  // PATH_MAX of 4096, while a single name stays below the limit of 255.
  for (int i = 0; i < 18; ++i) {
    deep += "/" + std::string(250, static_cast<char>('a' + i));
    tmp.mkdir(deep);
  }
  tmp.file(deep + "/f");
  int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // setxattr by path cannot reach it; a descriptor of the file can.
  int at = fd;
  std::size_t start = 0;
  std::string rest = deep + "/f";
  // Walks down one component at a time, so that the kernel sees only short names. The descriptor
  // of the level above is closed once the next is open, which also closes fd on the first round.
  // The last component is the file, so it is opened without O_DIRECTORY, and at is left holding
  // it.
  for (;;) {
    std::size_t slash = rest.find('/', start);
    std::string part =
        rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    int next =
        ::openat(at, part.c_str(), slash == std::string::npos ? O_RDONLY : O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    ::close(at);
    at = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // The length of 3 stores the text without a final NUL, so the value must also be read correctly
  // when nothing ends it.
  ASSERT_EQ(::fsetxattr(at, "user.DOSATTRIB", "0x2", 3, 0), 0);
  ::close(at);
  std::vector<SearchRecord> bottom = find_all(tmp.path() + "/" + deep + "/*.*", 0);
  ASSERT_EQ(bottom.size(), 0u);  // hidden: turned away by the mask
  // The mask admits hidden entries but not directories, so "." and ".." stay out and the file is
  // the only result.
  bottom = find_all(tmp.path() + "/" + deep + "/*.*", kAttrHidden);
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_EQ(bottom[0].attributes, kAttrHidden);
}

// A valid stored creation time wins. Without one the file system's birth time is used, and where
// that is not known either, date and time are zero.
TEST_F(Record, CreationFromTheStoredTimeElseTheBirthTime) {
  tmp.file("born");
  tmp.file("stored");
  tmp.set_attribute("stored", from_hex("000005000500000011000000200000000420488ba891dd01"));
  struct statx st;
  ASSERT_EQ(::statx(AT_FDCWD, tmp.at("born").c_str(), 0, STATX_BTIME, &st), 0);
  std::optional<SearchRecord> born = find_one(tmp.at("born"));
  ASSERT_TRUE(born);
  // Not every file system reports a birth time. The returned mask tells whether stx_btime was
  // filled in, and the expectation follows it.
  if (st.stx_mask & STATX_BTIME) {
    host::PackedStamp expected = host::pack_stamp(st.stx_btime.tv_sec);
    EXPECT_EQ(born->creation_date, expected.date);
    EXPECT_EQ(born->creation_time, expected.time);
    // Guards against a comparison that passes only because both sides are zero.
    EXPECT_NE(born->creation_date, 0);
  } else {
    EXPECT_EQ(born->creation_date, 0);
    EXPECT_EQ(born->creation_time, 0);
  }
  std::optional<SearchRecord> stored = find_one(tmp.at("stored"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->attributes, kAttrArchive);
  EXPECT_EQ(stored->creation_date, date_of(2026, 12, 22));
  EXPECT_EQ(stored->creation_time, time_of(0, 8, 16));
  // A stored value whose creation time is not valid leaves the birth time.
  tmp.set_attribute("born", from_hex("000005000500000001000000200000000420488ba891dd01"));
  // Setting an attribute does not alter the birth time, so the statx result from the start of the
  // test still serves as the expected value.
  born = find_one(tmp.at("born"));
  ASSERT_TRUE(born);
  EXPECT_EQ(born->attributes, kAttrArchive);
  if (st.stx_mask & STATX_BTIME) {
    EXPECT_EQ(born->creation_date, host::pack_stamp(st.stx_btime.tv_sec).date);
  }
}

// Packed whatever their year: before 1980 and after 2107 as they are, not
// held at the ends of the 16-bit range.
TEST_F(Record, StampsArePackedWhateverTheirYear) {
  struct Case {
    const char* name;
    std::time_t write, access;
    // Dates are wider than 16 bits here because the year may not fit in seven: 2200 is 220 years
    // after 1980, and 220 << 9 = 112640 is already above 65535. Times always fit in 16 bits.
    int32_t write_date;
    uint16_t write_time;
    int32_t access_date;
    uint16_t access_time;
  };
  // The literals fix the layout independently of the helpers: 14:07:30 is 14 << 11 | 7 << 5 | 15 =
  // 0x70EF. Seconds are halved and rounded down, so 9:05:01 packs like 9:05:00 and 23:59:59 like
  // 23:59:58. The rows for 1979/1980 and 2107/2200 lie on both sides of the range that 16 bits can
  // hold.
  const Case cases[] = {
      {"ordinary", utc_seconds(1993, 3, 5, 14, 7, 30), utc_seconds(2000, 1, 1, 9, 5, 1), 0x1A65,
       0x70EF, date_of(2000, 1, 1), time_of(9, 5, 0)},
      {"1970", 0, utc_seconds(1979, 12, 31, 23, 59, 59), date_of(1970, 1, 1), 0,
       date_of(1979, 12, 31), time_of(23, 59, 58)},
      {"2200", utc_seconds(2200, 1, 1), utc_seconds(2107, 12, 31, 23, 59, 59), date_of(2200, 1, 1),
       0, 0xFF9F, 0xBF7D},
      {"first", utc_seconds(1980, 1, 1, 0, 0, 0), utc_seconds(1980, 1, 1, 0, 0, 2), 0x0021, 0x0000,
       0x0021, 0x0001},
  };
  for (const Case& c : cases) {
    tmp.file(c.name);
    // Stamped after the file is made, since making it sets both times to the present.
    tmp.stamp(c.name, c.write, c.access);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> r = find_one(tmp.at(c.name));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->write_date, c.write_date);
    EXPECT_EQ(r->write_time, c.write_time);
    EXPECT_EQ(r->access_date, c.access_date);
    EXPECT_EQ(r->access_time, c.access_time);
  }
}

TEST_F(Record, SizesAreSixtyFourBitsAndADirectoryHasNone) {
  tmp.file("small", "hello");
  tmp.file("big");
  int fd = ::openat(tmp.fd(), "big", O_WRONLY);
  ASSERT_GE(fd, 0);
  // 5 << 30 is 5368709120, more than 32 bits can hold; cut to 32 bits it would come back as
  // 1073741824. The LL suffix keeps the shift itself from overflowing an int.
  ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: no disk used
  ::close(fd);
  tmp.mkdir("dir");
  // Many long names, so that the directory has a considerable size of its own on file systems that
  // count its entries. The record must still say 0.
  for (int i = 0; i < 200; ++i) tmp.file("dir/" + std::string(200, 'x') + std::to_string(i));
  EXPECT_EQ(find_one(tmp.at("small"))->size, 5u);
  EXPECT_EQ(find_one(tmp.at("big"))->size, 5368709120u);
  EXPECT_EQ(find_one(tmp.at("dir"))->size, 0u);
  std::vector<SearchRecord> all = find_all(tmp.path() + "/*.*");
  EXPECT_EQ(named(all, "big")->size, 5368709120u);
  EXPECT_EQ(named(all, ".")->size, 0u);
  EXPECT_EQ(named(all, "dir")->size, 0u);
}

// The size field of a device holds its number: the low eight bits of the minor, the major from bit
// 8, and the rest of the minor from bit 20. On Linux /dev/null is major 1, minor 3, hence 0x103.
TEST_F(Record, DevicesCarryTheirNumberInTheKernelsEncoding) {
  std::optional<SearchRecord> null = find_one("/dev/null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->name, "null");
  EXPECT_EQ(null->attributes, kAttrDevice);
  EXPECT_EQ(null->size, 0x103u);
  // The same device through a wildcard and in capitals: "/DEV" must resolve to /dev, and "?"
  // stands for the last letter.
  std::vector<SearchRecord> dev = find_all("/DEV/NUL?");
  ASSERT_EQ(dev.size(), 1u);
  EXPECT_EQ(dev[0].attributes, kAttrDevice);
  EXPECT_EQ(dev[0].size, 0x103u);
  tmp.symlink("/dev/null", "to-null");
  std::optional<SearchRecord> link = find_one(tmp.at("to-null"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->attributes, kAttrDevice | kAttrLink);
  EXPECT_EQ(link->size, 0x103u);

  // Made here when this process may make devices (as root).
  struct Case {
    const char* name;
    mode_t kind;
    unsigned major, minor;
    uint64_t encoded;
  };
  // For the first row, major 259 is 0x103 and gives 0x10300, the low minor byte gives 0x45, and
  // the remaining 0x12300 moved up by 12 bits gives 0x12300000, together 0x12310345. The last row
  // has the number 0, which must still be reported as a device.
  const Case cases[] = {
      {"chr", S_IFCHR, 259, 0x12345, 0x12310345},  // minor above 255: its high bits from bit 20
      {"blk", S_IFBLK, 8, 1, 0x801},
      {"zero", S_IFCHR, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Skipping ends the test here, but the checks on /dev/null above have already run and their
    // failures still count.
    if (::mknodat(tmp.fd(), c.name, c.kind | 0600, makedev(c.major, c.minor)) != 0) {
      GTEST_SKIP() << "cannot make devices here: " << std::strerror(errno);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> r = find_one(tmp.at(c.name));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attributes, kAttrDevice);
    EXPECT_EQ(r->size, c.encoded);
  }
}

// A link that can be followed is described by its target, with the link bit added. One that cannot
// be followed, because the target is missing or the link leads to itself, is described by the
// link's own metadata. Scan and lookup by name must agree on this.
TEST_F(Record, SymbolicLinks) {
  tmp.mkdir("dir");
  tmp.file("file", "12345");
  tmp.symlink("dir", "to-dir");
  tmp.symlink("file", "to-file");
  tmp.symlink("nowhere", "dangling");
  tmp.symlink("self", "self");
  tmp.symlink(".", "dot");
  tmp.stamp("dangling", utc_seconds(1999, 9, 9, 9, 9, 10));
  struct Case {
    const char* name;
    uint16_t attributes;
    uint64_t size;
  };
  const Case cases[] = {
      {"to-dir", kAttrDirectory | kAttrLink, 0},
      {"to-file", kAttrLink, 5},
      {"dangling", kAttrLink, 7},  // the link itself: the length of "nowhere"
      {"self", kAttrLink, 4},      // a loop: the link itself
      {"dot", kAttrDirectory | kAttrLink, 0},
  };
  std::vector<SearchRecord> all = find_all(tmp.path() + "/*.*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SearchRecord> one = find_one(tmp.at(c.name));
    ASSERT_TRUE(one);
    for (const SearchRecord* r : {named(all, c.name), static_cast<const SearchRecord*>(&*one)}) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->attributes, c.attributes);
      EXPECT_EQ(r->size, c.size);
    }
  }
  // With no target to ask, the write stamp is that of the link itself, set above.
  EXPECT_EQ(find_one(tmp.at("dangling"))->write_date, date_of(1999, 9, 9));
  EXPECT_EQ(find_one(tmp.at("dangling"))->write_time, time_of(9, 9, 10));
  EXPECT_EQ(find_one(tmp.at("dir"))->attributes, kAttrDirectory);
  EXPECT_EQ(find_one(tmp.at("file"))->attributes, 0);
  // A link to a directory leads into it as a path component.
  tmp.file("dir/inside");
  EXPECT_TRUE(find_one(tmp.at("TO-DIR/INSIDE")));
}

// 255 bytes is the longest name that common Linux file systems allow. It must come back whole from
// a scan, and a lookup in lower case must return the name as stored, with its capital N.
TEST_F(Record, NamesOfTwoHundredFiftyFiveBytes) {
  std::string name(254, 'n');
  name.insert(0, "N");
  ASSERT_EQ(name.size(), 255u);
  tmp.file(name, "x");
  std::vector<SearchRecord> all = find_all(tmp.path() + "/*.*", 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, name);
  std::string lower = name;
  lower[0] = 'n';
  std::optional<SearchRecord> r = find_one(tmp.at(lower));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, name);
  EXPECT_EQ(r->size, 1u);
  // At 256 bytes no such entry can exist, and the lookup has to end as not found.
  EXPECT_FALSE(find_one(tmp.at(name + "n")));
}

// Relies on the search reading the directory's names ahead and fetching the metadata of an entry
// only when it is about to be returned.
TEST_F(Record, AnEntryThatVanishesIsSkipped) {
  for (const char* n : {"a", "b", "c", "d"}) tmp.file(n);
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  // Mask 0 leaves out "." and "..", so the first record is one of the four files. Which one
  // depends on the directory's own order, so the name is taken from the record instead of being
  // assumed.
  ASSERT_EQ(DosFindFirst(tmp.path() + "/*.*", &handle, 0, &record), 0);
  std::string first = record.name;
  // The rest of the directory has been read already; the entries go now.
  for (const char* n : {"a", "b", "c", "d"}) {
    if (first != n) {
      ASSERT_EQ(::unlinkat(tmp.fd(), n, 0), 0);
    }
  }
  tmp.file("late");  // made after the read: not seen either
  EXPECT_NE(DosFindNext(handle, &record), 0);
  EXPECT_EQ(record.name, first);  // a failed step leaves the record alone
  // The handle remains valid after the step that found nothing more, and still has to be closed.
  EXPECT_EQ(DosFindClose(handle), 0);
}

TEST_F(Record, ADirectoryThatCannotBeReadOrSearched) {
  // The unprivileged user must be able to pass through and list the temporary directory itself;
  // otherwise the refusals below would come from there and not from noread or noexec.
  tmp.chmod(".", 0755);
  tmp.mkdir("noread");
  tmp.file("noread/f", "abc");
  // The modes are set only after the contents exist, as an ordinary owner could not create files
  // in either directory afterwards.
  tmp.chmod("noread", 0333);  // searchable, not readable
  tmp.mkdir("noexec");
  tmp.file("noexec/f", "abc");
  tmp.mkdir("noexec/d");
  tmp.file("noexec/.h");
  tmp.stamp("noexec/f", utc_seconds(2001, 1, 1));
  tmp.chmod("noexec", 0644);  // readable, not searchable
  const std::string base = tmp.path();
  // Taken before the switch of user, for comparison with the scan: entries without readable
  // metadata must neither be dropped nor change places.
  const std::vector<std::string> order = tmp.read_order("noexec");
  // The body uses only EXPECT checks. The ASSERT macros leave with a plain return, which a lambda
  // that returns an int does not allow.
  int status = vek::testing::run_unprivileged([&]() {
    // A directory that cannot be read: nothing found by a scan, nor by a
    // name that needs the directory read to resolve.
    EXPECT_TRUE(find_all(base + "/noread/*.*").empty());
    std::optional<SearchRecord> f = find_one(base + "/noread/f");
    // The exact name can be opened with search permission alone, so its size, the 3 bytes of
    // "abc", is known. In capitals the directory would have to be read to find the match.
    EXPECT_TRUE(f && f->size == 3);
    EXPECT_FALSE(find_one(base + "/noread/F"));
    // A directory that can be read but not searched: every entry, with its
    // name, the directory bit of its type and the hidden bit of its dot,
    // no size and no stamps.
    std::vector<SearchRecord> all = find_all(base + "/noexec/*.*");
    std::vector<std::string> got;
    for (const SearchRecord& r : all) {
      got.push_back(r.name);
      uint16_t expected = r.name == "d" || r.name == "." || r.name == ".." ? kAttrDirectory
                          : r.name == ".h"                                 ? kAttrHidden
                                                                           : 0;
      EXPECT_EQ(r.attributes, expected) << r.name;
      EXPECT_EQ(r.size, 0u) << r.name;
      EXPECT_EQ(r.write_date, 0) << r.name;
      EXPECT_EQ(r.write_time, 0) << r.name;
      EXPECT_EQ(r.creation_date, 0) << r.name;
    }
    EXPECT_EQ(got, order);
    // Here it is the other way round: the names can be read, so "F" resolves to "f", but its
    // metadata stays out of reach and the stamp is 0.
    std::optional<SearchRecord> one = find_one(base + "/noexec/F");
    EXPECT_TRUE(one && one->name == "f" && one->attributes == 0 && one->write_date == 0);
    EXPECT_TRUE(find_one(base + "/noexec/f"));
    EXPECT_TRUE(find_one(base + "/noexec/D/"));
    EXPECT_FALSE(find_one(base + "/noexec/zz"));
    EXPECT_TRUE(find_all(base + "/noexec/d/*.*").empty());
    // Why nothing was found: "access denied" where a directory is there
    // but cannot be read (or reached), "no more files" where nothing is
    // there or nothing matches.
    auto first_result = [](const std::string& pattern) {
      SearchHandle handle = kNewSearchHandle;
      SearchRecord record;
      uint16_t result = DosFindFirst(pattern, &handle, kSearchAll, &record);
      if (result == 0) DosFindClose(handle);
      return result;
    };
    EXPECT_EQ(first_result(base + "/noread/*.*"), kErrorAccessDenied);
    EXPECT_EQ(first_result(base + "/NOREAD/zz*"), kErrorAccessDenied);
    EXPECT_EQ(first_result(base + "/noexec/d/*.*"), kErrorAccessDenied);
    EXPECT_EQ(first_result(base + "/noexec/*.zz"), kErrorNoMoreFiles);
    EXPECT_EQ(first_result(base + "/missing/*.*"), kErrorNoMoreFiles);
    // noread may be searched, so f can be examined and is known not to be a directory. In noexec
    // the same question cannot be answered, and the next line therefore expects a refusal.
    EXPECT_EQ(first_result(base + "/noread/f/*.*"), kErrorNoMoreFiles);   // a file
    EXPECT_EQ(first_result(base + "/noexec/f/*.*"), kErrorAccessDenied);  // not reached
    EXPECT_EQ(first_result(base + "/noexec/zz"), kErrorNoMoreFiles);
    // Hands the outcome of the body to the caller as a status, where 0 means that no expectation
    // has failed. The value 97 is kept apart for the case where the body could not be run as
    // another user.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == 97) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, 0);
}

TEST_F(Record, ASearchForNamesOnlyStillKnowsDirectoriesAndLinks) {
  tmp.mkdir("dir");
  tmp.file("file", "12345");
  tmp.symlink("dir", "to-dir");
  tmp.symlink("file", "to-file");
  tmp.symlink("nowhere", "dangling");
  tmp.file(".dot");
  tmp.file("stored-hidden");
  tmp.set_attribute("stored-hidden", std::string("0x2\0", 4));
  std::vector<SearchRecord> full = find_all(tmp.path() + "/*.*");
  // Asks for names only. The other fields of these records are not compared, because only the name
  // and the directory and link bits are expected to match the full search.
  std::vector<SearchRecord> brief = find_all(tmp.path() + "/*.*", kSearchAll, kSearchFieldsNames);
  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(brief.size(), full.size());
  constexpr uint16_t kKind = kAttrDirectory | kAttrLink;
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(brief[i].name, full[i].name);
    EXPECT_EQ(brief[i].attributes & kKind, full[i].attributes & kKind) << full[i].name;
  }
  // A mask that turns hidden entries away still sees the stored attribute.
  std::vector<SearchRecord> shown =
      find_all(tmp.path() + "/*.*", kAttrDirectory, kSearchFieldsNames);
  // The mask admits directories but not hidden entries. Deciding that for "stored-hidden" takes
  // its stored attribute, so a search for names only cannot simply leave it unread.
  EXPECT_FALSE(named(shown, "stored-hidden"));
  EXPECT_FALSE(named(shown, ".dot"));
  EXPECT_TRUE(named(shown, "file"));
  EXPECT_TRUE(named(shown, "to-dir"));
  // The link bit need not be in the mask: a link to a directory passes as a directory and still
  // carries both bits.
  EXPECT_EQ(named(shown, "to-dir")->attributes & kKind, kKind);
}

}  // namespace
}  // namespace vek
