// The frame of a run: banner, argument rule, usage and not-found lines, the
// existence test, and what a run leaves alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// A valid file whose data chunk holds "abc".
std::string smallWave() { return riff(fmtChunk() + chunk("data", "abc")); }

std::string successTail(const std::string& outputName) {
  return walkLines + startLines(outputName) + completedAfter("45");
}

TEST(Run, WithoutArgumentsWritesBannerAndUsage) {
  ToolRun run = runTool({});
  EXPECT_EQ(run.out, banner() + lines({usageLine}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

struct NameCase {
  std::vector<std::string> words;
  std::string name;  // empty: the usage line follows
};

// Each case names a file that does not exist, so the not-found line shows
// the name exactly as the argument rule made it.
TEST(Run, ArgumentRule) {
  const NameCase cases[] = {
      {{""}, ""},
      {{"\""}, ""},
      {{"\"\""}, ""},
      {{"\"x"}, ""},
      {{"", ""}, " "},
      {{"a", "", "b"}, "a  b"},
      {{"\"song.wav\""}, "song.wav"},
      {{"\"song.wav"}, "song.wa"},
      {{"\"\"x\"\""}, "\"x\""},
      {{"song.wav\""}, "song.wav\""},
      {{"my", "song.wav"}, "my song.wav"},
      {{"my   song.wav"}, "my   song.wav"},
      {{"\"my", "song.wav\""}, "my song.wav"},
      {{"-h"}, "-h"},
      {{"--help"}, "--help"},
      {{"/nonexistent-directory/x.wav"}, "/nonexistent-directory/x.wav"},
      {{"no such.wav"}, "no such.wav"},
      {{"\x01\x1b[2J\xff.wav"}, "\x01\x1b[2J\xff.wav"},
  };
  TempDir dir;
  for (const NameCase& c : cases) {
    // Windows gives the command line in its code page, which need not
    // carry every byte from 128 up.
    bool highBytes = std::any_of(c.name.begin(), c.name.end(), [](char b) { return b & 0x80; });
    if (toolIsWindows() && highBytes) continue;
    ToolRun run = runTool(c.words, in(dir.path()));
    std::string expected = banner() + lines({c.name.empty() ? usageLine : notFound(c.name)});
    EXPECT_EQ(run.out, expected) << "words: " << ::testing::PrintToString(c.words);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(Run, WordsAreJoinedIntoOneNameThatIsFound) {
  TempDir dir;
  writeFile(dir / "my song.wav", smallWave());
  ToolRun run = runTool({"my", "song.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + successTail("my song.wav.stripped"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "my song.wav.stripped"), "abc");
}

TEST(Run, AWordThatLooksLikeAnOptionIsAName) {
  TempDir dir;
  writeFile(dir / "--help", smallWave());
  ToolRun run = runTool({"--help"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + successTail("--help.stripped"));
  EXPECT_EQ(run.status, 0);
}

TEST(Run, EntriesThatHoldNoDataAreNotFound) {
  if (toolIsWindows()) GTEST_SKIP() << "FIFOs, dangling links and device files are POSIX entries";
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere.wav", (dir / "dangling.wav").c_str()), 0);
  for (std::string name : {"pipe.wav", "dangling.wav", "/dev/null"}) {
    ToolRun run = runTool({name}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + lines({notFound(name)})) << name;
    EXPECT_EQ(run.status, 1);
  }
}

TEST(Run, ADirectoryIsFoundButCannotBeOpened) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "directory.wav").c_str(), 0755), 0);
  ToolRun run = runTool({"directory.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + lines({riffNotFound}));
  EXPECT_EQ(run.status, 1);
}

TEST(Run, ALinkToAFileIsFollowed) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine shows a POSIX symbolic link as the file it leads to";
  TempDir dir;
  writeFile(dir / "real.wav", smallWave());
  ASSERT_EQ(symlink("real.wav", (dir / "link.wav").c_str()), 0);
  ToolRun run = runTool({"link.wav"}, in(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "link.wav.stripped"), "abc");
}

TEST(Run, HiddenAndReadOnlyFilesAreFound) {
  TempDir dir;
  writeFile(dir / ".hidden.wav", smallWave());
  writeFile(dir / "locked.wav", smallWave());
  chmod((dir / "locked.wav").c_str(), 0444);
  for (std::string name : {".hidden.wav", "locked.wav"}) {
    ToolRun run = runTool({name}, in(dir.path()));
    EXPECT_EQ(run.status, 0) << name;
  }
}

TEST(Run, BracketsAndBackslashesMatchThemselves) {
  TempDir dir;
  writeFile(dir / "take[1].wav", smallWave());
  writeFile(dir / "a\\b.wav", smallWave());
  EXPECT_EQ(runTool({"take[1].wav"}, in(dir.path())).status, 0);
  // On Windows a backslash separates directories.
  if (!toolIsWindows()) {
    EXPECT_EQ(runTool({"a\\b.wav"}, in(dir.path())).status, 0);
  }
  ToolRun run = runTool({"take[2].wav"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + lines({notFound("take[2].wav")}));
}

TEST(Run, AnUnexpandedPatternIsTestedAndThenUsedAsTheName) {
  if (toolIsWindows()) GTEST_SKIP() << "the Windows start-up expands patterns itself (Windows tests)";
  TempDir dir;
  writeFile(dir / "song.wav", smallWave());
  // It matches, so the run goes on with the pattern itself, which names no
  // file that could be opened.
  for (std::string pattern : {"*.wav", "song.?av", "s*g.wav"}) {
    ToolRun run = runTool({pattern}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + lines({riffNotFound})) << pattern;
    EXPECT_EQ(run.status, 1);
  }
  for (std::string pattern : {"*.aiff", "song.?", "x*"}) {
    ToolRun run = runTool({pattern}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + lines({notFound(pattern)})) << pattern;
  }
  // The directory part is taken as named.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  writeFile(dir / "sub/take.wav", smallWave());
  EXPECT_EQ(runTool({"sub/t*.wav"}, in(dir.path())).out,
            banner() + lines({riffNotFound}));
}

TEST(Run, AnEarlyEndLeavesAnEarlierOutputAsItWas) {
  TempDir dir;
  writeFile(dir / "broken.wav", "RIFX" + std::string(40, '\0'));
  writeFile(dir / "broken.wav.stripped", "earlier output");
  writeFile(dir / "\"broken.wav.stripped", "earlier output");
  runTool({"broken.wav"}, in(dir.path()));
  runTool({"\""}, in(dir.path()));
  runTool({"missing.wav"}, in(dir.path()));
  EXPECT_EQ(readFile(dir / "broken.wav.stripped"), "earlier output");
  EXPECT_EQ(readFile(dir / "\"broken.wav.stripped"), "earlier output");
}

// With a standard descriptor closed, the console output must still never
// land in the input or in the stripped file, whichever descriptors they get.
TEST(Run, ClosedStandardDescriptorsNeverCatchTheOutput) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine runs no program at all when descriptors 0 and 1 are closed";
  const std::vector<std::vector<int>> combinations = {{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : combinations) {
    TempDir dir;
    std::string input = riff(fmtChunk() + chunk("data", pattern(70000)));
    writeFile(dir / "song.wav", input);
    ToolRun run = runTool({"song.wav"}, in(dir.path()).closing(closed));
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(closed);
    EXPECT_EQ(readFile(dir / "song.wav"), input);
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), pattern(70000));
    bool stdoutOpen = std::find(closed.begin(), closed.end(), 1) == closed.end();
    if (stdoutOpen) {
      EXPECT_EQ(run.out.substr(0, banner().size()), banner());
    }
    EXPECT_EQ(run.err, "");
  }
}

TEST(Run, AClosedPipeOnStandardOutputDoesNotStopTheCopy) {
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", pattern(200000))));
  ToolRun run = runTool({"song.wav"}, in(dir.path()).withReaderGone());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), pattern(200000));
}

// A parent may leave the pipe non-blocking. Read only once the tool waits
// for room, after the walk's lines have filled it, and from then on as fast
// as it comes, the output still arrives whole.
TEST(Run, ANonBlockingPipeReadLateGetsEveryByte) {
  if (toolIsWindows()) GTEST_SKIP() << "the tool is held up by a full POSIX pipe, which Wine buffers";
  TempDir dir;
  const auto [chunks, walk] = pipeFillingChunks();
  writeFile(dir / "song.wav", riff(chunks + chunk("data", pattern(100000))));
  ToolRun run = runTool({"song.wav"}, in(dir.path()).withNonBlockingOutput().whileHeldUp([] {}));
  EXPECT_EQ(run.out, banner() + walk + lines({found("data")}) + startLines("song.wav.stripped") +
                         completedAfter("2421" "35189" "67957" "100725"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), pattern(100000));

  // A reader that goes while the tool waits ends the wait: the rest of the
  // output is lost, as on any broken pipe, and the copy goes on.
  ASSERT_EQ(unlink((dir / "song.wav.stripped").c_str()), 0);
  ToolRun gone = runTool({"song.wav"}, in(dir.path()).withNonBlockingOutput().whileRunning([](RunningTool& tool) {
    tool.waitUntilHeldUp();
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);  // in the reader's place: the test then reads an end
    dup2(null, tool.out);
    close(null);
  }));
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), pattern(100000));
}

TEST(Run, StandardOutputToAFullDeviceChangesNothing) {
  TempDir dir;
  writeFile(dir / "song.wav", smallWave());
  ToolRun run = runTool({"song.wav"}, in(dir.path()).stdoutTo("/dev/full"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), "abc");
}

}  // namespace
}  // namespace tamberlo::test
