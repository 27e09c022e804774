/*
 * Checks the mapping of input names to output names under a directory, on tables that carry the
 * Windows rule as a flag, so both sets of rules are tested on any platform. The first test
 * compares the mapped paths, the second the reasons for refusal, and the second also checks that
 * mirroredName and unmappedRefusal agree on every row.
 */
#include "batch/output_name.h"

#include <gtest/gtest.h>

namespace tamberlo::batch {
namespace {

struct Mapping {
  const char* input;
  bool windowsNames;
  const char* output;  // null: refused
  const char* directories;
};

// A ".." is refused only as a whole part: "..wav/a..b" is mapped like any other name, while "a/.."
// is refused although it would not climb above the directory.
TEST(MirroredName, KeepsTheRelativePathAndNeverLeavesTheDirectory) {
  const Mapping cases[] = {
      {"a.wav", false, "out/a.wav.stripped", ""},
      {"music/take1", false, "out/music/take1.stripped", "music"},
      {"./music//x/./a.wav", false, "out/music/x/a.wav.stripped", "music/x"},
      {"/data/a.wav", false, "out/data/a.wav.stripped", "data"},
      {"//a.wav", false, "out/a.wav.stripped", ""},
      {"../a.wav", false, nullptr, nullptr},
      {"music/../../a.wav", false, nullptr, nullptr},
      {"a/..", false, nullptr, nullptr},
      {"..wav/a..b", false, "out/..wav/a..b.stripped", "..wav"},
      {"/", false, nullptr, nullptr},
      {".", false, nullptr, nullptr},
      {"back\\slash.wav", false, "out/back\\slash.wav.stripped", ""},
      {"C:\\music\\a.wav", true, "out/C/music/a.wav.stripped", "C/music"},
      {"..\\a.wav", true, nullptr, nullptr},
  };
  for (const Mapping& mapping : cases) {
    std::optional<MirroredName> mirrored = mirroredName("out", mapping.input, mapping.windowsNames);
    if (!mapping.output) {
      EXPECT_FALSE(mirrored) << mapping.input;
      // A refused row has null for its directories too, so the comparisons below must not be
      // reached.
      continue;
    }
    // Ends the test instead of going on, since the next lines dereference the result.
    ASSERT_TRUE(mirrored) << mapping.input;
    EXPECT_EQ(mirrored->output, mapping.output) << mapping.input;
    EXPECT_EQ(mirrored->directories, mapping.directories) << mapping.input;
    EXPECT_TRUE(mirrored->output.ends_with("/" + mirrored->leaf)) << mapping.input;
  }
  // An output directory with a slash at its end, the root included, gets no second one.
  EXPECT_EQ(mirroredName("out/", "a.wav", false)->output, "out/a.wav.stripped");
  EXPECT_EQ(mirroredName("/", "a.wav", false)->output, "/a.wav.stripped");
}

// A name is refused for a ".." part wherever it is, and one with no part
// left for having no file name to map; only the former has '..' words.
TEST(MirroredName, SaysWhyANameIsRefused) {
  const struct {
    const char* input;
    bool windowsNames;
    Refusal refusal;
  } cases[] = {
      {"../a.wav", false, Refusal::nameOutsideOutputDirectory},
      {"a/..", false, Refusal::nameOutsideOutputDirectory},
      {"./../.", false, Refusal::nameOutsideOutputDirectory},
      {"..\\a.wav", true, Refusal::nameOutsideOutputDirectory},
      {"", false, Refusal::nameWithoutFile},
      {".", false, Refusal::nameWithoutFile},
      {"/", false, Refusal::nameWithoutFile},
      {"./", false, Refusal::nameWithoutFile},
      {"//./", false, Refusal::nameWithoutFile},
      {".\\", true, Refusal::nameWithoutFile},
      {".\\", false, Refusal::none},
      {"a.wav", false, Refusal::none},
      {"C:", true, Refusal::none},
  };
  // The flag alone can change the answer: ".\" has no part left under Windows names, but is an
  // ordinary file name otherwise. "C:" is accepted because its drive letter becomes the one part.
  for (const auto& c : cases) {
    EXPECT_EQ(unmappedRefusal(c.input, c.windowsNames), c.refusal) << c.input;
    EXPECT_EQ(mirroredName("out", c.input, c.windowsNames).has_value(), c.refusal == Refusal::none) << c.input;
  }
}

}  // namespace
}  // namespace tamberlo::batch
