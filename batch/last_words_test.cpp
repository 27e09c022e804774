/*
 * Compares what say() writes byte for byte, with CollectedOutput standing in for the output
 * stream, and checks digitsOf() against std::to_string. Each case builds its own LastWords,
 * because say() freezes the object and nothing unfreezes it.
 */
#include "batch/last_words.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/collected_output.h"

namespace tamberlo::batch {
namespace {

using test::CollectedOutput;

constexpr BytesView start = "tamberlo-batch: 2 stripped, 0 failed, 0 skipped, 10 bytes in ";

// The seconds are written without the C library, digit by digit: each
// place must come out as summaryLine's "%.2f" gives it.
TEST(LastWords, SaysTheSummarySoFarWithTheSecondsAndTheSignal) {
  struct Case {
    double seconds;
    int signal;
    Bytes end;
  };
  // Halves are rounded by adding 0.5 to the hundredths before the cut: 0.004 gives 0.9, so 0;
  // 99.999 gives 10000.4, so 10000, which prints as 100.00.
  const Case cases[] = {
      {1.30, 15, "1.30 s; ended by signal 15\n"},
      {0.30, 2, "0.30 s; ended by signal 2\n"},
      {0, 1, "0.00 s; ended by signal 1\n"},
      {0.004, 9, "0.00 s; ended by signal 9\n"},
      {0.996, 64, "1.00 s; ended by signal 64\n"},
      {10.05, 3, "10.05 s; ended by signal 3\n"},
      {99.999, 14, "100.00 s; ended by signal 14\n"},
      {3725.46, 34, "3725.46 s; ended by signal 34\n"},
  };
  for (const Case& c : cases) {
    LastWords words;
    words.update(start);
    CollectedOutput err;
    words.say(err, c.seconds, c.signal);
    EXPECT_EQ(err.bytes, Bytes(start) + c.end) << c.seconds;
  }
}

TEST(LastWords, BlanksTheProgressLineFirstAndSaysNothingWhenQuiet) {
  LastWords quiet;
  CollectedOutput nothing;
  // With no update() before it, current_ is still -1 and no width is set, so the line stays empty.
  quiet.say(nothing, 1, 15);
  EXPECT_EQ(nothing.bytes, "");

  LastWords shown;
  shown.update("first ");
  // The second update goes into the other of the two texts, so this also checks that say() reads
  // the newer one.
  shown.update(start);
  shown.progressShown(4);
  CollectedOutput err;
  shown.say(err, 2, 15);
  EXPECT_EQ(err.bytes, "\r    \r" + Bytes(start) + "2.00 s; ended by signal 15\n");
  // Once said, a file done meanwhile changes nothing.
  shown.update("later ");
  // The width is not held back by the freeze, so the blanks go while the text stays.
  shown.progressShown(0);
  CollectedOutput again;
  shown.say(again, 2, 15);
  EXPECT_EQ(again.bytes, Bytes(start) + "2.00 s; ended by signal 15\n");
}

TEST(LastWords, WritesTheDigitsOfANumber) {
  for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{10}, std::uint64_t{1234567890},
                              UINT64_MAX}) {
    char room[24];
    char* end = room + sizeof room;
    EXPECT_EQ(Bytes(digitsOf(value, end), end), std::to_string(value));
  }
}

}  // namespace
}  // namespace tamberlo::batch
