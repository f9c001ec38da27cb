// The real vek binary on a tree that another thread changes all the while:
// files made and removed, directories made, renamed from one parent to
// another, replaced by files and files by directories. Whatever the walk
// meets, it must end, without a crash or a message, with status 0, and
// every line it writes must be one of the lines a listing is made of.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform_test_support.h"

namespace vek {
namespace {

using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;

constexpr int kDepth = 3;
constexpr int kFanout = 6;
constexpr int kFiles = 30;
constexpr int kRuns = 100;

std::string directory_name(int i) { return "d" + std::to_string(i); }
std::string file_name(int i) { return "f" + std::to_string(i); }

void make_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// A directory with `files` files and, above `depth`, its subdirectories.
void fill(const std::string& path, int depth, int files = kFiles) {
  if (::mkdir(path.c_str(), 0755) != 0) return;
  for (int f = 0; f < files; ++f) make_file(path + "/" + file_name(f));
  if (depth < kDepth)
    for (int d = 0; d < kFanout; ++d) fill(path + "/" + directory_name(d), depth + 1, files);
}

// Changes the tree below `top` at random until told to stop. Every change
// may fail (its path may be gone, or be of the other kind); that is part
// of the point.
class Mutator {
 public:
  explicit Mutator(std::string top) : top_(std::move(top)), rng_(20260101) {}

  void run(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) {
      step();
      ++changes_;
    }
  }
  long changes() const { return changes_; }

 private:
  // A directory path `depth` levels below the top (0: the top itself).
  std::string path_at(int depth) {
    std::string path = top_;
    for (int i = 0; i < depth; ++i) {
      path.push_back('/');
      path.append(directory_name(pick(kFanout)));
    }
    return path;
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void step() {
    std::error_code ignored;
    // The depth of the parent of the entry changed: mostly near the
    // leaves, so that the tree keeps its shape.
    int depth = std::discrete_distribution<int>({1, 4, 15})(rng_);
    std::string parent = path_at(depth);
    std::string dir = parent + "/" + directory_name(pick(kFanout));
    std::string file = parent + "/" + file_name(pick(kFiles));
    switch (pick(7)) {
      case 0: make_file(file); break;
      case 1: ::unlink(file.c_str()); break;
      case 2: fill(dir, depth + 1); break;
      case 3: {
        // To another parent at the same depth, so the tree grows no deeper.
        std::string to = path_at(depth) + "/" + directory_name(pick(kFanout));
        ::rename(dir.c_str(), to.c_str());
        break;
      }
      case 4:
        // A directory replaced by a file of the same name.
        std::filesystem::remove_all(dir, ignored);
        make_file(dir);
        break;
      case 5:
        // And a file by a directory.
        if (::unlink(dir.c_str()) == 0) fill(dir, depth + 1);
        break;
      case 6: ::rename(file.c_str(), (parent + "/" + file_name(pick(kFiles))).c_str()); break;
    }
  }

  std::string top_;
  std::mt19937 rng_;
  long changes_ = 0;
};

// What the lines of `vek -lR t` may be: a blank line, then a header, then
// the "total" line, then long lines, directory after directory.
::testing::AssertionResult is_a_walk(const std::string& out) {
  static const std::regex header("t(/d[0-9])*:");
  static const std::regex total("total [0-9]+");
  static const std::regex entry(
      "[-a][-d][-v][-s][-h][-r] +[0-9]+ +[ 0-9][0-9]-[A-Z][a-z]{2}-[0-9]+"
      "  [0-9]{2}:[0-9]{2}  [df][0-9]+");
  if (out.empty() || out.back() != '\n')
    return ::testing::AssertionFailure() << "no final line feed";
  enum { kBlank, kHeader, kTotal, kEntries } expect = kBlank;
  std::size_t at = 0;
  int directories = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end + 1;
    bool ok = false;
    switch (expect) {
      case kBlank:
        ok = line.empty();
        expect = kHeader;
        break;
      case kHeader:
        ok = std::regex_match(line, header);
        expect = kTotal;
        ++directories;
        break;
      case kTotal:
        ok = std::regex_match(line, total);
        expect = kEntries;
        break;
      case kEntries:
        if (line.empty()) expect = kHeader;
        ok = line.empty() || std::regex_match(line, entry);
        break;
    }
    if (!ok) return ::testing::AssertionFailure() << "unexpected line \"" << line << "\"";
  }
  if (expect != kEntries) return ::testing::AssertionFailure() << "a listing cut short";
  if (directories == 0) return ::testing::AssertionFailure() << "no directory listed";
  return ::testing::AssertionSuccess();
}

TEST(Stress, AWalkOfATreeThatChangesMeanwhileEndsCleanly) {
  TempDir tmp;
  std::string top = tmp.at("t");
  fill(top, 0);
  std::atomic<bool> stop{false};
  Mutator mutator(top);
  std::thread changer([&] { mutator.run(stop); });
  RunOptions options;
  options.cwd = tmp.path();
  options.timeout_seconds = 30;
  for (int run = 0; run < kRuns; ++run) {
    RunResult r = vek::testing::run_program(VEK_BINARY, {"-lR", "t"}, options);
    EXPECT_EQ(r.status, 0) << "run " << run;
    EXPECT_EQ(r.err, "") << "run " << run;
    EXPECT_TRUE(is_a_walk(r.out)) << "run " << run;
    if (::testing::Test::HasFailure()) break;
  }
  stop = true;
  changer.join();
  // The tree did change while the walks ran.
  EXPECT_GT(mutator.changes(), kRuns);
}

// Beside a directory "sub", its twins (names that differ from it only in
// case) are made and removed again all the while, each by a thread of its
// own. The walk, on one CPU, lists each twin that its scan of the top found
// as what it is now, and no twin that went meanwhile as "sub": the one file
// of "sub" is listed exactly once in every run, and nothing else is.
TEST(Stress, CaseTwinsThatComeAndGoNeverStandInForEachOther) {
  constexpr int kTwinRuns = 300;
  TempDir tmp;
  tmp.mkdir("top");
  tmp.mkdir("top/sub");
  tmp.file("top/sub/only_in_sub");
  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  std::vector<std::thread> flippers;
  for (const char* twin : {"Sub", "SUb", "SUB", "sUB", "suB", "sUb", "SuB"}) {
    flippers.emplace_back([&, path = tmp.at(std::string("top/") + twin)] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (::mkdir(path.c_str(), 0755) == 0) ++flips;
        ::rmdir(path.c_str());
      }
    });
  }
  RunOptions options;
  options.cwd = tmp.path();
  options.one_cpu = true;
  static const std::regex line("|top:|sub|top/sub:|only_in_sub");
  int doubled = 0;
  for (int run = 0; run < kTwinRuns; ++run) {
    RunResult r = vek::testing::run_program(VEK_BINARY, {"-R", "top"}, options);
    EXPECT_EQ(r.status, 0) << "run " << run;
    EXPECT_EQ(r.err, "") << "run " << run;
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = r.out.find("only_in_sub", at)) != std::string::npos; ++at)
      ++listed;
    if (listed != 1) ++doubled;
    EXPECT_EQ(listed, 1u) << "run " << run << ":\n" << r.out;
    std::size_t at = 0;
    while (at < r.out.size()) {
      std::size_t end = r.out.find('\n', at);
      EXPECT_TRUE(std::regex_match(r.out.substr(at, end - at), line)) << r.out;
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    if (::testing::Test::HasFailure()) break;
  }
  stop = true;
  for (std::thread& flipper : flippers) flipper.join();
  EXPECT_EQ(doubled, 0);
  // The twins did come and go while the walks ran.
  EXPECT_GT(flips.load(), kTwinRuns);
}

}  // namespace
}  // namespace vek
