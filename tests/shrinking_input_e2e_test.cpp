// An input that shrinks while the tool copies it.

#include <gtest/gtest.h>

#include "tests/deep_directory.h"
#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// The input shrinks for real once the copy is under way: the line that names
// the stripped file is longer than the one-page pipe on standard output, so
// the tool, having made the file it writes to, waits in that write until the
// test has cut the input short and begins to read.
TEST(Faults, AnInputThatShrinksDuringTheCopyIsAnError) {
  if (toolIsWindows()) GTEST_SKIP() << "the tool is held up by a full POSIX pipe, which Wine buffers";
  TempDir dir;
  DeepDirectory deep(dir.path(), 25);
  const std::string input = riff(fmtChunk() + chunk("data", pattern(100000)));
  deep.write("song.wav", input);
  const std::string name = deep.relative() + "song.wav";
  ToolRun run = runTool({name}, in(dir.path()).whileHeldUp([&] { deep.shorten("song.wav", 1000); }));
  EXPECT_EQ(run.out, banner() + walkLines + startLines(name + ".stripped") + "45" + lines({dataNotRead}));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(deep.has("song.wav.stripped"));
}

}  // namespace
}  // namespace tamberlo::test
