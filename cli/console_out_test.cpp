#include "cli/console_out.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamberlo {
namespace {

// Records every hand-over; can take only part of each, or fail some.
class RecordingOutput : public StandardOutput {
 public:
  std::optional<ConsoleSize> size;
  std::size_t takeAtMost = SIZE_MAX;
  int failCalls = 0;  // the next this many hand-overs fail
  std::vector<std::string> calls;
  int sizeQueries = 0;

  std::optional<ConsoleSize> consoleSize() override {
    ++sizeQueries;
    return size;
  }
  std::size_t write(const char* data, std::size_t count) override {
    calls.emplace_back(data, count);
    if (failCalls > 0) {
      --failCalls;
      return 0;
    }
    return std::min(count, takeAtMost);
  }
  std::string written() const {
    std::string all;
    for (std::size_t i = 0; i < calls.size(); ++i) all += calls[i];
    return all;
  }
};

TEST(ConsoleOut, StreamModeHandsBytesOverUnchanged) {
  RecordingOutput out;
  ConsoleOut console(out);
  console.writeText("");
  EXPECT_TRUE(out.calls.empty());
  console.writeLine("");
  console.writeText(BytesView("a\0\r\n\x1b[2J\x07", 9));
  console.moveToColumnOne();
  console.writeLine("end");
  EXPECT_EQ(out.written(), std::string("\r\na\0\r\n\x1b[2J\x07" "end\r\n", 16));
  EXPECT_EQ(out.calls.size(), 3U) << "each call is one hand-over, a line with its line end";
  EXPECT_EQ(console.mode(), OutputMode::stream);
}

TEST(ConsoleOut, CompletesPartialHandOvers) {
  RecordingOutput out;
  out.takeAtMost = 3;
  ConsoleOut console(out);
  console.writeLine("0123456789");
  EXPECT_EQ(out.calls.size(), 4U);
  EXPECT_EQ(out.calls.back(), "9\r\n");
}

TEST(ConsoleOut, AFailedHandOverDropsOnlyTheRestOfThatCall) {
  RecordingOutput out;
  out.takeAtMost = 2;
  ConsoleOut console(out);
  console.writeText("abcd");  // "ab" taken
  out.failCalls = 1;
  console.writeText("efgh");  // fails at once: dropped
  console.writeText("ij");
  EXPECT_EQ(out.calls, (std::vector<std::string>{"abcd", "cd", "efgh", "ij"}));
}

TEST(ConsoleOut, ModeIsSettledOnceByTheFirstOperation) {
  struct Case {
    std::optional<ConsoleSize> size;
    OutputMode mode;
  } cases[] = {
      {std::nullopt, OutputMode::stream},
      {ConsoleSize{1, 24}, OutputMode::stream},
      {ConsoleSize{80, 1}, OutputMode::stream},
      {ConsoleSize{2, 2}, OutputMode::console},
      {ConsoleSize{80, 24}, OutputMode::console},
  };
  for (const Case& c : cases) {
    RecordingOutput out;
    out.size = c.size;
    ConsoleOut console(out);
    console.writeLine("x");
    out.size = std::nullopt;
    console.writeLine("y");
    EXPECT_EQ(console.mode(), c.mode);
  }
}

}  // namespace
}  // namespace tamberlo
