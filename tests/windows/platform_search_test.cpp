// The Win32 layer's searches on real files, beyond the rules that every
// platform keeps (tests/contract): sizes and stamps from the find data,
// "." and ".." and roots as the system spells them, paths that end in a
// separator, long paths, names outside ASCII, places that are missing, and
// reparse points.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/text.h"
#include "windows/win32_test_support.h"

namespace vek {
namespace {

using win32_test::find_all;
using win32_test::find_one;
using win32_test::named;
using win32_test::names;
using win32_test::TempDir;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A test that works in a fresh directory, which is also the current one.
class Win32Search : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, saved_);
    ASSERT_TRUE(SetCurrentDirectoryW(TempDir::wide(tmp_.path()).c_str()));
  }
  void TearDown() override { SetCurrentDirectoryW(saved_); }

  TempDir tmp_;
  wchar_t saved_[MAX_PATH] = {};
};

TEST_F(Win32Search, SizesBeyond32BitsAndDirectoriesAtZero) {
  tmp_.file("small", "twelve bytes");
  tmp_.sized_file("large", (uint64_t{5} << 30) + 7);
  tmp_.mkdir("dir");
  std::vector<SearchRecord> all = find_all("*");
  ASSERT_NE(named(all, "large"), nullptr);
  EXPECT_EQ(named(all, "small")->size, 12u);
  EXPECT_EQ(named(all, "large")->size, (uint64_t{5} << 30) + 7);
  EXPECT_EQ(named(all, "dir")->size, 0u);
}

// Stamps before 1980 and after 2107 keep their year: noon, so that no time
// zone's offset moves them to another day. (Within what the Linux file
// system under Wine keeps, 1901 to 2446; Wine sets no creation time.)
TEST_F(Win32Search, StampsKeepTheirYearAndZeroIsNoStamp) {
  tmp_.file("old");
  tmp_.file("future");
  tmp_.stamps("old", win32_test::file_time(1970, 6, 1, 12), win32_test::file_time(1965, 1, 2, 12),
              win32_test::file_time(1975, 1, 1, 12));
  tmp_.stamps("future", win32_test::file_time(2200, 6, 1, 12),
              win32_test::file_time(2150, 1, 1, 12), win32_test::file_time(2300, 1, 1, 12));
  std::optional<SearchRecord> old = find_one("old");
  std::optional<SearchRecord> future = find_one("future");
  ASSERT_TRUE(old && future);
  EXPECT_EQ(old->write_date, win32_test::packed_date(1970, 6, 1));
  EXPECT_EQ(old->access_date, win32_test::packed_date(1965, 1, 2));
  EXPECT_EQ(future->write_date, win32_test::packed_date(2200, 6, 1));
  EXPECT_EQ(future->access_date, win32_test::packed_date(2150, 1, 1));
  // Only the stamps asked for are filled.
  std::optional<SearchRecord> write_only = find_one("future", kSearchAll, kSearchFieldsWriteStamp);
  ASSERT_TRUE(write_only);
  EXPECT_EQ(write_only->write_date, win32_test::packed_date(2200, 6, 1));
  EXPECT_EQ(write_only->access_date, 0);
  EXPECT_EQ(write_only->creation_date, 0);
}

// The zone's rules of the stamp's own year: on 2006-03-20 New York kept
// standard time (daylight saving began on April 2 that year; since 2007 it
// begins in March). Runs where the test's time zone is New York's (the
// windows test preset sets TZ=America/New_York for Wine).
TEST_F(Win32Search, StampsFollowTheZoneRulesOfTheirYear) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  GetDynamicTimeZoneInformation(&zone);
  if (std::wstring(zone.TimeZoneKeyName) != L"Eastern Standard Time")
    GTEST_SKIP() << "the time zone is not New York's";
  tmp_.file("f");
  tmp_.stamps("f", win32_test::file_time(2006, 3, 20, 12, 0, 30),
              win32_test::file_time(2006, 7, 1, 12, 0, 0), win32_test::file_time(2006, 1, 1, 3, 0));
  std::optional<SearchRecord> f = find_one("f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write_date, win32_test::packed_date(2006, 3, 20));
  EXPECT_EQ(f->write_time, win32_test::packed_time(7, 0, 30));  // EST: today's rules say EDT, 08:00
  EXPECT_EQ(f->access_date, win32_test::packed_date(2006, 7, 1));
  EXPECT_EQ(f->access_time, win32_test::packed_time(8, 0, 0));  // EDT
  if (win32_test::running_under_wine()) return;  // Wine keeps no creation time of its own
  EXPECT_EQ(f->creation_date, win32_test::packed_date(2005, 12, 31));
  EXPECT_EQ(f->creation_time, win32_test::packed_time(22, 0, 0));
}

TEST_F(Win32Search, DotAndDotDotLeadWhereTheyLeadOnLinux) {
  tmp_.mkdir("sub");
  tmp_.mkdir("sub\\inner");
  tmp_.file("sub\\inner\\f");
  tmp_.file("file.txt");
  tmp_.attributes("sub", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);

  std::optional<SearchRecord> dot = find_one("sub\\.");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->name, ".");
  EXPECT_EQ(dot->attributes & 0xFF, kAttrDirectory | kAttrHidden);  // sub's own
  std::optional<SearchRecord> up = find_one("sub\\inner\\..");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->name, "..");
  EXPECT_EQ(up->attributes & 0xFF, kAttrDirectory | kAttrHidden);  // sub's again
  EXPECT_EQ(names(find_all("sub\\inner\\..\\inner\\*")),
            (std::vector<std::string>{".", "..", "f"}));
  EXPECT_EQ(names(find_all("./sub/./inner/f")), std::vector<std::string>{"f"});

  // ".." steps only out of a directory that is there; the system would cut
  // "missing\.." away unseen.
  EXPECT_FALSE(find_one("missing\\..\\file.txt"));
  EXPECT_FALSE(find_one("file.txt\\..\\file.txt"));
  EXPECT_FALSE(find_one("file.txt\\."));
  EXPECT_FALSE(find_one("file.txt\\.."));
  EXPECT_TRUE(find_one("sub\\..\\file.txt"));

  // Never a root: not by "..", nor by the root's own name.
  std::string root = tmp_.path().substr(0, 3);  // "C:\"
  EXPECT_FALSE(find_one(root));
  EXPECT_FALSE(find_one(root + ".."));
  EXPECT_FALSE(find_one(root + "."));
  EXPECT_FALSE(find_one("\\"));
  EXPECT_FALSE(find_one(root.substr(0, 2)));
  std::vector<SearchRecord> at_root = find_all(root + "..\\*");  // ".." at a root stays there
  EXPECT_EQ(named(at_root, "."), nullptr);
  EXPECT_EQ(named(at_root, ".."), nullptr);
  EXPECT_FALSE(at_root.empty());
}

// "." and ".." of a directory just below a root are its entries; ".." leads
// to the root and is found under that name, with the root's attributes.
TEST_F(Win32Search, DotDotOfADirectoryBelowARoot) {
  const std::string root = tmp_.path().substr(0, 3);                         // "C:\"
  const std::string top = tmp_.path().substr(0, tmp_.path().find('\\', 3));  // "C:\users"
  ASSERT_GT(top.size(), root.size());
  DWORD root_attributes = GetFileAttributesW(TempDir::wide(root).c_str());
  ASSERT_NE(root_attributes, INVALID_FILE_ATTRIBUTES);
  const uint16_t expected =
      static_cast<uint16_t>(root_attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  for (const std::string& path :
       {top + "\\..", top + "/..", top + "\\..\\", top.substr(2) + "\\.."}) {
    SCOPED_TRACE(path);
    std::vector<SearchRecord> up = find_all(path);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].name, "..");
    EXPECT_EQ(up[0].attributes & (kAttrDirectory | kAttrHidden | kAttrSystem | kAttrReadOnly),
              expected);
  }
  EXPECT_EQ(names(find_all(top + "\\.")), std::vector<std::string>{"."});
  // The root's own "." and "..", however reached, are not found.
  for (const std::string& path :
       {top + "\\..\\..", top + "\\..\\.", top + "\\..\\" + top.substr(3) + "\\..\\.."}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(find_all(path).empty());
  }
  ASSERT_TRUE(SetCurrentDirectoryW(TempDir::wide(top).c_str()));
  EXPECT_EQ(names(find_all("..")), std::vector<std::string>{".."});
  EXPECT_EQ(names(find_all(root.substr(0, 2) + "..")), std::vector<std::string>{".."});  // "C:.."
  EXPECT_TRUE(find_all("..\\..").empty());
}

TEST_F(Win32Search, AFinalSeparatorNamesADirectory) {
  tmp_.mkdir("Src");
  tmp_.file("file");
  for (const char* path : {"src\\", "SRC/", "Src\\\\"}) {
    std::optional<SearchRecord> found = find_one(path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(found->name, "Src");
  }
  EXPECT_FALSE(find_one("file\\"));
  EXPECT_FALSE(find_one("missing\\"));
  // Wildcards before a final separator are plain characters of a name.
  EXPECT_FALSE(find_one("S*\\"));
}

TEST_F(Win32Search, NamesOutsideAsciiAreListedAndMatched) {
  const std::string e_acute = "\xC3\xA9";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  tmp_.file(e_acute + "t" + e_acute + ".txt");
  tmp_.file(japanese + ".md");
  tmp_.file("\xF0\x9F\x98\x80");
  EXPECT_EQ(sorted(names(find_all("*.*"))),
            (std::vector<std::string>{".", "..", "\xC3\xA9t\xC3\xA9.txt",
                                      "\xE6\x97\xA5\xE6\x9C\xAC.md", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(names(find_all(e_acute + "*")),
            std::vector<std::string>{e_acute + "t" + e_acute + ".txt"});
  EXPECT_EQ(names(find_all("??.md")), std::vector<std::string>{});  // two characters, six bytes
  EXPECT_EQ(names(find_all("??????.md")), std::vector<std::string>{japanese + ".md"});
  std::optional<SearchRecord> one = find_one(japanese + ".MD");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, japanese + ".md");
}

TEST_F(Win32Search, LongPathsBeyondTheOldLimit) {
  std::string path;
  const std::string part(60, 'd');
  for (int level = 0; level < 6; ++level) {
    path += (level ? "\\" : "") + part;
    tmp_.mkdir(path);
  }
  tmp_.file(path + "\\deep.txt", "x");
  ASSERT_GT((tmp_.path() + "\\" + path).size(), 300u);
  EXPECT_EQ(names(find_all(path + "\\*.txt")), std::vector<std::string>{"deep.txt"});
  EXPECT_TRUE(find_one(tmp_.path() + "\\" + path + "\\deep.txt"));
}

TEST_F(Win32Search, MissingPlacesFindNothing) {
  tmp_.file("file");
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  EXPECT_EQ(DosFindFirst("missing\\*", &handle, kSearchAll, &record), 18);
  EXPECT_EQ(DosFindFirst("file\\*", &handle, kSearchAll, &record), 18);
  EXPECT_EQ(DosFindFirst("nothing*", &handle, kSearchAll, &record), 18);
  EXPECT_EQ(DosFindFirst("", &handle, kSearchAll, &record), 18);
  EXPECT_EQ(handle, kNewSearchHandle);
}

// A directory junction: listed, with the link bit, so the -R walk never
// enters it. Wine 8 cannot make one (FSCTL_SET_REPARSE_POINT answers "not
// supported"); tests/windows/run shows the walk on a Linux symbolic link,
// which Wine lists as a directory reparse point.
TEST_F(Win32Search, AJunctionCarriesTheLinkBit) {
  tmp_.mkdir("target");
  tmp_.file("target\\inside");
  tmp_.mkdir("junction");
  HANDLE h =
      CreateFileW(tmp_.system_path("junction").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::wstring target = L"\\??\\" + TempDir::wide(tmp_.at("target"));
  std::vector<char> buffer(sizeof(DWORD) + 4 * sizeof(WORD) + 2 * sizeof(WORD) +
                           (target.size() + 2) * sizeof(wchar_t));
  struct Header {
    DWORD tag;
    WORD length, reserved, substitute_offset, substitute_length, print_offset, print_length;
  } header{IO_REPARSE_TAG_MOUNT_POINT,
           static_cast<WORD>(buffer.size() - 8),
           0,
           0,
           static_cast<WORD>(target.size() * sizeof(wchar_t)),
           static_cast<WORD>((target.size() + 1) * sizeof(wchar_t)),
           0};
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, target.data(), target.size() * sizeof(wchar_t));
  DWORD returned = 0;
  bool made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!made && (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION))
    GTEST_SKIP() << "this system cannot make junctions (error " << error << ")";
  ASSERT_TRUE(made) << "error " << error;
  std::optional<SearchRecord> junction = find_one("junction");
  ASSERT_TRUE(junction);
  EXPECT_TRUE(junction->attributes & kAttrLink);
  EXPECT_TRUE(junction->attributes & kAttrDirectory);
  EXPECT_FALSE(find_one("target")->attributes & kAttrLink);
}

}  // namespace
}  // namespace vek
