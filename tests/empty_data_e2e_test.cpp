// An empty data chunk: a WAVE file without samples strips to an empty file,
// while one whose audio was streamed behind a data size of 0 is refused
// rather than emptied.

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

struct EmptyDataCase {
  const char* what;
  std::string input;
  bool refused;
};

// A case is refused when the data chunk is empty and bytes lie behind both that chunk and the
// form's end. The form size counts from offset 8, so 36 ends the form at 44, 4 ends it at 12 and 0
// at 8. Bytes that the form still counts, chunk or not, are no reason to refuse.
std::vector<EmptyDataCase> emptyDataCases() {
  const std::string head = fmtChunk() + chunk("data", "");  // 32 bytes: the file's end at 44
  const std::string audio = pattern(1000);
  return {
      {"streamed: form size 36, the audio behind", riff(head, 36) + audio, true},
      {"streamed: form size 0, the audio behind", riff(head, 0) + audio, true},
      {"one byte past the form's end", riff(head) + "x", true},
      {"form size short of the data chunk, bytes behind it", riff(head, 4) + "xy", true},
      {"no sample at all", riff(head), false},
      {"form size short of the data chunk, nothing behind it", riff(head, 4), false},
      {"a chunk behind it that the form size counts", riff(head + chunk("LIST", "INFOabcd")), false},
      {"the bytes behind it all inside the form", riff(head + "xyz"), false},
  };
}

TEST(EmptyData, StreamedAudioIsRefusedAnEmptyFileIsNot) {
  for (const EmptyDataCase& c : emptyDataCases()) {
    TempDir dir;
    writeFile(dir / "in.wav", c.input);
    // Planted so that both outcomes show: a refusal must leave these bytes alone, an accepted file
    // must replace them with nothing.
    writeFile(dir / "in.wav.stripped", "earlier output");
    ToolRun run = runTool({"in.wav"}, in(dir.path()));
    if (c.refused) {
      EXPECT_EQ(run.out, banner() + walkLines + lines({illegalSize})) << c.what;
      EXPECT_EQ(run.status, 1) << c.what;
      EXPECT_EQ(readFile(dir / "in.wav.stripped"), "earlier output") << c.what;
    } else {
      EXPECT_EQ(run.out, banner() + walkLines + startLines("in.wav.stripped") + completedAfter("45"))
          << c.what;
      EXPECT_EQ(run.status, 0) << c.what;
      EXPECT_EQ(readFile(dir / "in.wav.stripped"), "") << c.what;
    }
    // An accepted file must leave an output that exists, though it is empty, and neither outcome
    // may leave a scratch file.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"in.wav", "in.wav.stripped"})) << c.what;
  }
}

// With no earlier output in place, a file created before the refusal and left behind would show up
// in the listing.
TEST(EmptyData, ARefusedFileCreatesNothing) {
  TempDir dir;
  writeFile(dir / "in.wav", riff(fmtChunk() + chunk("data", ""), 36) + pattern(100));
  ToolRun run = runTool({"in.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace tamberlo::test
