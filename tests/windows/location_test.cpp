// Locations: the forms of a full path that the system gives (a drive, a
// share, either in the long-path form), the steps in and out, and the
// long-path text that goes to the system.
#include "platform/win32/location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vek::win32 {
namespace {

struct Form {
  const char* path;
  const char* text;  // nullptr: not a full path
  uint16_t drive;
  const char* below_root;
};

TEST(Location, TheFormsOfAFullPath) {
  const Form forms[] = {
      {"C:\\", "C:\\", 3, ""},
      {"c:", "C:\\", 3, ""},
      {"d:\\Users\\ann", "D:\\Users\\ann", 4, "Users\\ann"},
      {"Z:/tmp//x/", "Z:\\tmp\\x", 26, "tmp\\x"},
      {"\\\\?\\C:\\Windows", "C:\\Windows", 3, "Windows"},
      {"\\\\server\\share", "\\\\server\\share\\", 0, ""},
      {"\\\\server\\share\\dir\\sub", "\\\\server\\share\\dir\\sub", 0, "dir\\sub"},
      {"\\\\?\\UNC\\server\\share\\dir", "\\\\server\\share\\dir", 0, "dir"},
      {"\\\\?\\unc\\server\\share", "\\\\server\\share\\", 0, ""},
      {"//server/share/a", "\\\\server\\share\\a", 0, "a"},
      {"C:dir", nullptr, 0, ""},  // relative to C's current directory
      {"dir\\sub", nullptr, 0, ""},
      {"\\dir", nullptr, 0, ""},           // rooted, but on no drive
      {"\\\\server", nullptr, 0, ""},      // a share without its name
      {"\\\\.\\pipe\\x", nullptr, 0, ""},  // a device
      {"\\\\?\\Volume{1}\\x", nullptr, 0, ""},
      {"", nullptr, 0, ""},
  };
  for (const Form& form : forms) {
    std::optional<Location> location = Location::from_full_path(form.path);
    if (form.text == nullptr) {
      EXPECT_FALSE(location) << form.path;
      continue;
    }
    ASSERT_TRUE(location) << form.path;
    EXPECT_EQ(location->text(), form.text) << form.path;
    EXPECT_EQ(location->drive_number(), form.drive) << form.path;
    EXPECT_EQ(location->below_root(), form.below_root) << form.path;
    EXPECT_EQ(location->root().text(), Location::from_full_path(form.path)->root().text());
  }
}

TEST(Location, StepsInAndOutStayingAtTheRoot) {
  Location at = Location::drive_root('e');
  EXPECT_TRUE(at.at_root());
  at.pop();
  EXPECT_EQ(at.text(), "E:\\");
  at.push("a");
  at.push("b c");
  EXPECT_EQ(at.text(), "E:\\a\\b c");
  EXPECT_EQ(at.depth(), 2u);
  at.pop();
  EXPECT_EQ(at.text(), "E:\\a");
  at.pop();
  EXPECT_TRUE(at.at_root());
  EXPECT_EQ(at, Location::drive_root('E'));

  Location share = *Location::from_full_path("\\\\srv\\pub\\x");
  share.pop();
  share.pop();
  EXPECT_EQ(share.text(), "\\\\srv\\pub\\");
  EXPECT_EQ(share.root().text(), "\\\\srv\\pub\\");
}

TEST(Location, TheLongPathFormForTheSystem) {
  Location root = Location::drive_root('C');
  EXPECT_EQ(root.system_path(), L"\\\\?\\C:\\");
  EXPECT_EQ(root.system_path("*"), L"\\\\?\\C:\\*");
  Location dir = *Location::from_full_path("C:\\a\\\u00e9");
  EXPECT_EQ(dir.system_path(), L"\\\\?\\C:\\a\\\u00e9");
  EXPECT_EQ(dir.system_path("name. "), L"\\\\?\\C:\\a\\\u00e9\\name. ");
  Location share = *Location::from_full_path("\\\\srv\\pub");
  EXPECT_EQ(share.system_path("*"), L"\\\\?\\UNC\\srv\\pub\\*");
  share.push("d");
  EXPECT_EQ(share.system_path(), L"\\\\?\\UNC\\srv\\pub\\d");
}

}  // namespace
}  // namespace vek::win32
