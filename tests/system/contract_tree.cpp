// The contract suite's host (tests/contract/contract.h) on the Linux
// platform: a fresh temporary directory made with the POSIX calls
// (platform_test_support.h), the current directory while the test runs;
// hidden, system and archive kept in user.DOSATTRIB, read-only in the
// owner's write bit. At its end every search of the test must have been
// closed: no descriptor is left open but those that the layer keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "contract/contract.h"
#include "platform/platform.h"
#include "platform/posix/testing.h"
#include "platform_test_support.h"

namespace vek::contract {

const Host& host() {
  static const Host posix{.one_drive = true,
                          .case_twins = true,
                          .odd_names = true,
                          .dot_names_hidden = true,
                          .links = true};
  return posix;
}

struct Tree::State {
  testing::TempDir tmp;
  std::string saved_cwd;
  int descriptors = 0;
};

Tree::Tree() : state_(new State) {
  char* cwd = ::getcwd(nullptr, 0);
  state_->saved_cwd = cwd;
  std::free(cwd);
  // The layer keeps one handle of the root open once it has used it; the
  // directories that earlier tests left kept are closed, as the end of
  // the test closes them, so that the suite also runs whole in one process.
  test_support::find_all("/.");
  posix_testing::forget_resolved_directories();
  state_->descriptors = testing::open_descriptor_count();
  EXPECT_EQ(::chdir(state_->tmp.path().c_str()), 0);
}

Tree::~Tree() {
  EXPECT_EQ(::chdir(state_->saved_cwd.c_str()), 0);
  posix_testing::forget_resolved_directories();
  EXPECT_EQ(testing::open_descriptor_count(), state_->descriptors)
      << "a search of the test was left open";
  delete state_;
}

std::string Tree::path() const { return state_->tmp.path(); }
std::string Tree::at(std::string_view relative) const {
  return relative.empty() ? path() : state_->tmp.at(relative);
}
std::string Tree::root() const { return "/"; }
std::string Tree::top() const { return path().substr(0, path().find('/', 1)); }
std::string Tree::drive() const { return "c:"; }

// The owner's write bit, as for every entry; "/" keeps no stored
// attributes.
uint16_t Tree::root_attributes() const {
  struct stat st;
  if (::stat("/", &st) != 0) return 0;
  return static_cast<uint16_t>(kAttrDirectory | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly));
}

void Tree::enter(const std::string& path) { EXPECT_EQ(::chdir(path.c_str()), 0) << path; }

void Tree::dir(std::string_view relative) { state_->tmp.mkdir(relative); }

void Tree::file(std::string_view relative, uint64_t size) {
  state_->tmp.file(relative);
  if (size > 0) {
    EXPECT_EQ(::truncate(at(relative).c_str(), static_cast<off_t>(size)), 0) << relative;
  }
}

void Tree::attributes(std::string_view relative, uint16_t bits) {
  struct stat st;
  ASSERT_EQ(::lstat(at(relative).c_str(), &st), 0) << relative;
  mode_t mode = st.st_mode & 07777;
  state_->tmp.chmod(relative, (bits & kAttrReadOnly) ? mode & ~S_IWUSR : mode | S_IWUSR);
  char value[8];
  int n =
      std::snprintf(value, sizeof value, "0x%x", bits & (kAttrHidden | kAttrSystem | kAttrArchive));
  state_->tmp.set_attribute(relative, std::string(value, static_cast<std::size_t>(n) + 1));
}

void Tree::stamps(std::string_view relative, std::time_t write, std::time_t access) {
  state_->tmp.stamp(relative, write, access);
}

void Tree::link(std::string_view relative, std::string_view target) {
  state_->tmp.symlink(target, relative);
}

void Tree::remove(std::string_view relative) { state_->tmp.remove(relative); }

std::vector<std::string> Tree::read_order(std::string_view relative) const {
  return testing::read_order_of(at(relative));
}

std::vector<std::string> Tree::root_order() const {
  std::vector<std::string> names;
  for (const std::string& name : testing::read_order_of("/"))
    if (name != "." && name != "..") names.push_back(name);
  return names;
}

// Searchable but not readable; the tree itself open to the unprivileged
// user who runs the body.
bool Tree::make_unreadable(std::string_view relative) {
  state_->tmp.chmod(".", 0755);
  state_->tmp.chmod(relative, 0333);
  return true;
}

void Tree::run_refused(const std::function<void()>& body) {
  int status = testing::run_unprivileged([&]() {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (status == 97) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, 0) << "an expectation failed as the unprivileged user (above)";
}

}  // namespace vek::contract
