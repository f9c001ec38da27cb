// The text streams as every build writes them: each line feed goes out as
// the host's line end (CR LF on Windows), in a message of any length (one
// that fits the buffer on the stack, and one that is converted on the heap
// or written in pieces), on standard error as on standard output; the raw
// form of standard error leaves the bytes alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace vek {
namespace {

using test_support::as_written;
using test_support::ChildRun;
using test_support::run_in_child;

// Lines of `width` bytes up to about `length` bytes, each ended by a line
// feed, the last one too; one line feed stands at the very start.
std::string lines_of(std::size_t length, std::size_t width) {
  std::string text = "\n";
  while (text.size() < length) {
    for (std::size_t i = 0; i < width; ++i) text.push_back(static_cast<char>('a' + i % 26));
    text.push_back('\n');
  }
  return text;
}

TEST(TextStreams, EveryLineFeedBecomesTheHostsLineEndAtAnyLength) {
  // Below, around and far above the 512 bytes that are converted on the
  // stack.
  for (std::size_t length : {40u, 255u, 257u, 511u, 513u, 600u, 5000u, 70000u}) {
    SCOPED_TRACE(length);
    std::string text = lines_of(length, 63);
    ChildRun run = run_in_child([&] {
      err_write(text);
      out_write(text);
      return 0;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err == as_written(text)) << run.err.size() << " bytes";
    EXPECT_TRUE(run.out == as_written(text)) << run.out.size() << " bytes";
  }
}

TEST(TextStreams, LongFormattedMessagesKeepTheirLineEnds) {
  std::string name(900, 'n');
  ChildRun run = run_in_child([&] {
    err_format("%s : first\n%s : second\n", name.c_str(), name.c_str());
    err_write_raw("raw\nbytes\n");
    return 0;
  });
  EXPECT_EQ(run.err, as_written(name + " : first\n" + name + " : second\n") + "raw\nbytes\n");
}

}  // namespace
}  // namespace vek
