/*
 * Runs matchesPattern over one table of pattern, name and expected result, with empty names,
 * doubled stars, brackets and a backslash among the rows.
 */
#include "platform/pattern.h"

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

TEST(Pattern, MatchesByteForByteWithStarAndQuestionMark) {
  // The last row passes its length, 3, so that the bytes from the zero on are compared too.
  struct Case {
    BytesView pattern, name;
    bool matches;
  } cases[] = {
      {"song.wav", "song.wav", true},   {"song.wav", "Song.wav", false},
      {"*.wav", "song.wav", true},      {"*.wav", ".wav", true},
      {"*.wav", "song.wave", false},    {"s?ng.wav", "sung.wav", true},
      {"s?ng.wav", "sng.wav", false},   {"*", "", true},
      {"?", "", false},                 {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},       {"**a", "a", true},
      {"take[1].wav", "take[1].wav", true}, {"take[1].wav", "take1.wav", false},
      {"a\\b", "a\\b", true},           {"*x", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", false},
      {BytesView("a\0b", 3), BytesView("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the later rows run after a failure, so the message names the pair.
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

}  // namespace
}  // namespace tamberlo
