// The real vek binary's -R walk with its directories read ahead on worker
// threads, against the same walk on a single CPU (where nothing is read
// ahead): every byte of the output and of the messages, and the exit
// status, are the same; a walk that ends on a full table ends at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::crlf_lines;
using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;
using vek::testing::utc_seconds;

class BinaryWalk : public ::testing::Test {
 protected:
  RunResult vek(const std::vector<std::string>& args, bool one_cpu) {
    RunOptions options;
    options.cwd = tmp.path();
    options.one_cpu = one_cpu;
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

TEST_F(BinaryWalk, AFullTableEndsTheWalkAtOnce) {
  // The walk reads ahead of the listing, also the directories after the
  // one that does not fit; none of them shows.
  tmp.mkdir("top");
  tmp.mkdir("top/big");
  for (int i = 0; i < 1100; ++i) tmp.file("top/big/f" + std::to_string(i));
  for (int i = 0; i < 8; ++i) {
    tmp.mkdir("top/small" + std::to_string(i));
    tmp.file("top/small" + std::to_string(i) + "/one");
  }
  RunResult alone = vek({"-R", "top"}, true);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, "vek: too many files\r\n");
  // The top's listing came first, then its subdirectories up to "big", in
  // the order of the directory.
  std::vector<std::string> expected = {"", "top:", "big"};
  std::vector<std::string> order = tmp.read_order("top");
  for (const std::string& name : order)
    if (name.rfind("small", 0) == 0) expected.push_back(name);
  std::sort(expected.begin() + 2, expected.end());
  for (const std::string& name : order) {
    if (name == "big") break;
    if (name.rfind("small", 0) != 0) continue;
    expected.insert(expected.end(), {"", "top/" + name + ":", "one"});
  }
  EXPECT_EQ(alone.out, crlf_lines(expected));
  for (int run = 0; run < 5; ++run) {
    RunResult ahead = vek({"-R", "top"}, false);
    EXPECT_EQ(ahead.status, 1);
    EXPECT_EQ(ahead.err, alone.err);
    EXPECT_EQ(ahead.out, alone.out);
  }
}

}  // namespace
}  // namespace vek
