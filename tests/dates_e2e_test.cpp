// Files dated past January 2038, when a time no longer fits 32 bits.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// Past January 2038 a time no longer fits 32 bits: on a 32-bit system a
// build with 32-bit times could not even tell that the file is there.
TEST(Faults, AFileDatedAfter2038IsStrippedAsAnyOther) {
  TempDir dir;
  writeFile(dir / "future.wav", riff(fmtChunk() + chunk("data", "abc")));
  const timespec in2040[2] = {{2208988800, 0}, {2208988800, 0}};  // 2040-01-01 00:00 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "future.wav").c_str(), in2040, 0), 0);
  ToolRun run = runTool({"future.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + startLines("future.wav.stripped") + completedAfter("45"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "future.wav.stripped"), "abc");
}

}  // namespace
}  // namespace tamberlo::test
