// The real vek binary's -j listing on a real tree, read back by a real
// JSON parser (python3's json, line by line, by support/check_json_lines):
// every line one object with every member in order, ending in a bare line
// feed;
// every path one that lstat finds, naming the entry that its name, type,
// target, size, blocks and stamps describe; every group the path's
// directory; and the attributes those that `vek -la` shows. Under two
// zones, and with the walk read ahead (links and exact stamps carried by
// the kept listings) and without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform_test_support.h"

extern char** environ;

namespace vek {
namespace {

using vek::testing::RunOptions;
using vek::testing::RunResult;
using vek::testing::TempDir;

class BinaryJson : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VEK_PYTHON
    GTEST_SKIP() << "no python3 to read the JSON back";
#endif
  }

  RunResult vek(const std::vector<std::string>& args, const std::string& zone, bool one_cpu,
                const std::string& stdout_path) {
    RunOptions options;
    options.cwd = tmp.path();
    options.environment = {"TZ=" + zone};
    options.one_cpu = one_cpu;
    options.stdout_path = stdout_path;
    return vek::testing::run_program(VEK_BINARY, args, options);
  }

  // The checker's report on the -j output and the -la output of the same
  // arguments (the letters under -a).
  std::string check(const std::vector<std::string>& j_args, const std::vector<std::string>& l_args,
                    const std::string& zone, bool one_cpu) {
#ifdef VEK_PYTHON
    std::string j_out = work.at("j.out");
    std::string l_out = work.at("l.out");
    std::ofstream(j_out).flush();
    std::ofstream(l_out).flush();
    RunResult j = vek(j_args, zone, one_cpu, j_out);
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.err, "");
    RunResult l = vek(l_args, zone, one_cpu, l_out);
    EXPECT_EQ(l.status, 0) << l.err;
    RunOptions options;
    options.cwd = tmp.path();
    options.environment.clear();
    for (char** e = environ; *e != nullptr; ++e) options.environment.emplace_back(*e);
    RunResult checked =
        vek::testing::run_program(VEK_PYTHON, {VEK_JSON_CHECKER, j_out, l_out}, options);
    EXPECT_EQ(checked.status, 0) << checked.err;
    return checked.out;
#else
    (void)j_args, (void)l_args, (void)zone, (void)one_cpu;
    return {};
#endif
  }

  void make_tree() {
    tmp.mkdir("Top");
    tmp.file("Top/Plain.TXT", "0123456789");
    // Last access in summer time, last write in winter.
    struct timespec stamps[2] = {{1000000000, 123456789}, {981173106, 987654321}};
    ASSERT_EQ(::utimensat(tmp.fd(), "Top/Plain.TXT", stamps, 0), 0);
    tmp.file("Top/RO", "r", 0444);
    tmp.file("Top/Hid");
    tmp.set_attribute("Top/Hid", std::string("0x22\0", 5));
    tmp.file("Top/Sys", std::string(2049, 's'));
    tmp.set_attribute("Top/Sys", std::string("0x24\0", 5));
    tmp.file("Top/.dot");
    for (const char* name : {"q\"uote\\back", "tab\tname", "nl\nname", "esc\x1b[0m", "bad\xe9name",
                             "ls\xe2\x80\xa8x", "c1\xc2\x85x", "caf\xc3\xa9"})
      tmp.file(std::string("Top/") + name);
    ASSERT_EQ(::mkfifoat(tmp.fd(), "Top/Pipe", 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string sock_path = tmp.at("Top/Sock");
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    tmp.symlink("Sub", "Top/ToSub");
    tmp.symlink("nowhere", "Top/Gone");
    tmp.symlink("t\xffx", "Top/OddTarget");
    tmp.symlink("Plain.TXT", "Top/ToPlain");
    tmp.mkdir("Top/Sub");
    tmp.mkdir("Top/Sub/Deep");
    tmp.file("Top/Sub/Deep/File", "deep");
    // Wide enough for the workers of the read ahead, each directory with a
    // link that they read.
    for (int i = 0; i < 24; ++i) {
      std::string dir = "Top/Many" + std::to_string(i);
      tmp.mkdir(dir);
      tmp.file(dir + "/F", std::string(static_cast<std::size_t>(i) * 700, 'x'));
      tmp.symlink("F", dir + "/Link");
      tmp.mkdir(dir + "/In");
      tmp.symlink("../F", dir + "/In/Up");
    }
  }

  TempDir tmp;
  TempDir work;  // the outputs, beside the tree
};

TEST_F(BinaryJson, EveryLineParsesAndNamesWhatStatFinds) {
  make_tree();
  // 46 in Top (its 20 entries, the 24 Many, and . and ..), 3 in Sub and
  // in Deep, 5 in each Many and 3 in each In: 46 + 3 + 3 + 24 * 8.
  for (bool one_cpu : {false, true}) {
    for (const char* zone : {"UTC0", "Europe/Berlin"}) {
      SCOPED_TRACE(std::string(zone) + (one_cpu ? ", one CPU" : ", read ahead"));
      EXPECT_EQ(check({"-jRa", "TOP"}, {"-lRa", "TOP"}, zone, one_cpu), "checked 244\n");
    }
  }
}

TEST_F(BinaryJson, FileOperandsWithDirectoryPartsAreSpelledAsOnDisk) {
  make_tree();
  EXPECT_EQ(check({"-ja", "TOP/SUB/deep/FILE", "top/plain.txt", "./TOP/sub/DEEP"},
                  {"-la", "TOP/SUB/deep/FILE", "top/plain.txt", "./TOP/sub/DEEP"}, "UTC0", false),
            "checked 5\n");
  RunResult r = vek({"-j", "TOP/SUB/deep/FILE"}, "UTC0", false, "");
  EXPECT_EQ(r.out.substr(0, 49), "{\"path\":\"Top/Sub/Deep/File\",\"name\":\"File\",\"group\"");
}

TEST_F(BinaryJson, StampsAreWrittenInTheListingsZone) {
  make_tree();
  // Last write 2001-02-03 04:05:06 UTC: 05:05:06 in Berlin's winter,
  // 2001-02-02 23:05:06 in New York's. Last access 2001-09-09 01:46:40 UTC:
  // 03:46:40 in Berlin's summer, 21:46:40 the day before in New York's.
  struct Zone {
    const char* zone;
    const char* modified;
    const char* accessed;
  };
  const Zone zones[] = {
      {"UTC0", "2001-02-03T04:05:06.987654321+00:00", "2001-09-09T01:46:40.123456789+00:00"},
      {"Europe/Berlin", "2001-02-03T05:05:06.987654321+01:00",
       "2001-09-09T03:46:40.123456789+02:00"},
      {"America/New_York", "2001-02-02T23:05:06.987654321-05:00",
       "2001-09-08T21:46:40.123456789-04:00"},
      {"Asia/Kolkata", "2001-02-03T09:35:06.987654321+05:30",
       "2001-09-09T07:16:40.123456789+05:30"},
  };
  for (const Zone& z : zones) {
    RunResult r = vek({"-j", "Top/Plain.TXT"}, z.zone, false, "");
    std::string expected = std::string("\"modified\":\"") + z.modified + "\",\"accessed\":\"" +
                           z.accessed + "\",\"created\":\"";
    EXPECT_NE(r.out.find(expected), std::string::npos) << z.zone << ": " << r.out;
  }
}

}  // namespace
}  // namespace vek
