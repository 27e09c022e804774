// Names no shell would type: every byte but slash and zero, wildcards that
// are part of the name, a last part with no room for the suffix.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// Every byte from 1 to 255 but '/', in two names, since one name with them
// all and ".stripped" would pass the 255 bytes a directory entry may hold.
TEST(Faults, NamesMayHoldEveryByteButSlashAndZero) {
  if (toolIsWindows()) GTEST_SKIP() << "Windows names may hold neither control bytes nor * ? \" < > | :";
  std::string low, high;
  for (int b = 1; b < 128; ++b) {
    if (b != '/') low += static_cast<char>(b);
  }
  for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
  for (const std::string& name : std::vector<std::string>{low, high, std::string("-").append(low, 0, 40), "-"}) {
    TempDir dir;
    writeFile(dir / name, riff(fmtChunk() + chunk("data", "abc")));
    ToolRun run = runTool({name}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + walkLines + startLines(name + ".stripped") + completedAfter("45"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir / (name + ".stripped")), "abc");
  }
}

// A directory entry holds at most 255 bytes: an input whose last part is
// longer than 246 bytes has no room for ".stripped" behind it.
TEST(Faults, AnOutputNameTooLongForItsDirectoryIsAnError) {
  TempDir dir;
  const std::string name(250, 'x');
  const std::string input = riff(fmtChunk() + chunk("data", "abc"));
  writeFile(dir / name, input);
  ToolRun run = runTool({name}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + lines({strippedFile(name + ".stripped"), notCreated}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readFile(dir / name), input);
}

// A name may hold * and ?: when a file has that very name, it is the one
// read, whatever else the pattern matches.
TEST(Faults, ANameWithWildcardsThatIsItselfAFileIsRead) {
  if (toolIsWindows()) GTEST_SKIP() << "Windows names may not hold * or ?";
  TempDir dir;
  writeFile(dir / "take*.wav", riff(fmtChunk() + chunk("data", "star")));
  writeFile(dir / "take?.wav", riff(fmtChunk() + chunk("data", "question")));
  writeFile(dir / "take1.wav", riff(fmtChunk() + chunk("data", "one")));
  EXPECT_EQ(runTool({"take*.wav"}, in(dir.path())).status, 0);
  EXPECT_EQ(runTool({"take?.wav"}, in(dir.path())).status, 0);
  EXPECT_EQ(readFile(dir / "take*.wav.stripped"), "star");
  EXPECT_EQ(readFile(dir / "take?.wav.stripped"), "question");
  EXPECT_FALSE(exists(dir / "take1.wav.stripped"));
}

}  // namespace
}  // namespace tamberlo::test
