// The data extraction, seen from outside: the stripped file's bytes, the
// progress digits, and what every failure leaves on disk.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/output_way.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// The digits of every read position shown, from the data's first byte at 45.
std::string positions(std::size_t size) {
  std::string digits;
  // Rounds up to whole blocks of 32768 bytes: 32768 gives 65535 / 32768 = 1, 32769 gives 65536 /
  // 32768 = 2. Empty data still shows one position.
  std::size_t shown = size == 0 ? 1 : (size + 32767) / 32768;
  for (std::size_t i = 0; i < shown; ++i) digits += std::to_string(45 + i * 32768);
  return digits;
}

// The sizes stand on and beside the block edges, where a copy loop would lose or repeat a byte or
// show one position too many. The LIST chunk behind the data must not reach the output, nor the
// walk's lines, since the walk ends at the data chunk.
TEST(Extraction, CopiesExactlyTheDataAndShowsEveryBlockStart) {
  for (std::size_t size : {0UL, 1UL, 32767UL, 32768UL, 32769UL, 65536UL, 65537UL, 3 * 32768UL + 1000}) {
    TempDir dir;
    std::string data = pattern(size, static_cast<unsigned>(size));
    writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", data) + chunk("LIST", "after")));
    ToolRun run = runTool({"song.wav"}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + walkLines + startLines("song.wav.stripped") + completedAfter(positions(size)))
        << size;
    EXPECT_EQ(run.status, 0) << size;
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), data) << size;
  }
}

// The positions are spelled out here rather than computed, as a check independent of positions().
// The last block holds only 5 bytes and still gets its own: 45 + 3 * 32768 = 98349. Nothing
// separates the numbers.
TEST(Extraction, TheOverviewRunShowsFourPositions) {
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", pattern(3 * 32768 + 5))));
  ToolRun run = runTool({"song.wav"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + startLines("song.wav.stripped") +
                         completedAfter("45" "32813" "65581" "98349"));
}

// Five bytes are an odd size, so RIFF puts a pad byte between them and the next chunk; the output
// must end before it.
TEST(Extraction, LeavesThePadByteOut) {
  TempDir dir;
  writeFile(dir / "odd.wav", riff(fmtChunk() + chunk("data", "12345") + chunk("next", "xy")));
  EXPECT_EQ(runTool({"odd.wav"}, in(dir.path())).status, 0);
  EXPECT_EQ(readFile(dir / "odd.wav.stripped"), "12345");
}

TEST(Extraction, ReplacesAnEarlierOutput) {
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", "0123456789")));
  // Far longer than the new data, so that any rest of the old file would show behind the ten new
  // bytes.
  writeFile(dir / "song.wav.stripped", pattern(1 << 20));
  EXPECT_EQ(runTool({"song.wav"}, in(dir.path())).status, 0);
  EXPECT_EQ(readFile(dir / "song.wav.stripped"), "0123456789");
}

TEST(Extraction, TheOutputStaysInTheInputsDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "music").c_str(), 0755), 0);
  // The name has no extension: the suffix is appended to the whole name as given, and the output
  // stands beside the input, not in the working directory.
  writeFile(dir / "music/take1", riff(fmtChunk() + chunk("data", "take")));
  ToolRun run = runTool({"music/take1"}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + startLines("music/take1.stripped") + completedAfter("45"));
  EXPECT_EQ(readFile(dir / "music/take1.stripped"), "take");
}

TEST(Extraction, AnOutputNameTakenByADirectoryIsAnError) {
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", "abc")));
  ASSERT_EQ(mkdir((dir / "song.wav.stripped").c_str(), 0755), 0);
  writeFile(dir / "song.wav.stripped/keep", "kept");
  ToolRun run = runTool({"song.wav"}, in(dir.path()));
  // The failure comes after the output name is shown but before "Working...", so startLines() does
  // not fit here.
  EXPECT_EQ(run.out, banner() + walkLines +
                         lines({strippedFile("song.wav.stripped"), notCreated}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readFile(dir / "song.wav.stripped/keep"), "kept");
}

TEST(Extraction, ADirectoryWithoutWritePermissionIsAnError) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine runs only as the owner of its prefix, not as another user";
  TempDir dir;
  // The tool runs without privileges, since root would pass over the mode bits. That user must
  // still get through this directory and read the input.
  chmod(dir.path().c_str(), 0777);
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
  writeFile(dir / "locked/song.wav", riff(fmtChunk() + chunk("data", "abc")));
  chmod((dir / "locked/song.wav").c_str(), 0644);
  // Set only after the song is written, as no file could be added later without privileges. Mode
  // 0555 keeps reading and searching allowed, so the input opens and just the creation of the
  // output fails.
  chmod((dir / "locked").c_str(), 0555);
  ToolRun run = runTool({"locked/song.wav"}, in(dir.path()).withoutPrivileges());
  EXPECT_EQ(run.out, banner() + walkLines +
                         lines({strippedFile("locked/song.wav.stripped"), notCreated}));
  EXPECT_EQ(run.status, 1);
}

// Whatever stands at the output name is replaced, never followed or opened:
// a link to a directory is a link, not the directory it leads to.
TEST(Extraction, LinksAndFifosAtTheOutputNameAreReplaced) {
  if (toolIsWindows()) GTEST_SKIP() << "POSIX symbolic links and FIFOs; Wine shows a link as its target";
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", "abc")));
  writeFile(dir / "elsewhere", "untouched");
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  writeFile(dir / "directory/keep", "kept");
  struct Setup {
    const char* what;
    // Returns void because ASSERT_EQ, used in the lambdas below, returns without a value from the
    // function it stands in.
    std::function<void()> make;
  } setups[] = {
      {"link to another file", [&] { ASSERT_EQ(symlink("elsewhere", (dir / "song.wav.stripped").c_str()), 0); }},
      {"dangling link", [&] { ASSERT_EQ(symlink("nowhere", (dir / "song.wav.stripped").c_str()), 0); }},
      {"link to a directory", [&] { ASSERT_EQ(symlink("directory", (dir / "song.wav.stripped").c_str()), 0); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo((dir / "song.wav.stripped").c_str(), 0644), 0); }},
  };
  for (const Setup& setup : setups) {
    // Clears what the round before left, since symlink and mkfifo fail on a name that is taken. In
    // the first round there is nothing to remove.
    unlink((dir / "song.wav.stripped").c_str());
    setup.make();
    ToolRun run = runTool({"song.wav"}, in(dir.path()));
    EXPECT_EQ(run.status, 0) << setup.what;
    struct stat info;
    // lstat looks at the entry itself; stat would follow a link left in place and report its
    // target as a regular file.
    ASSERT_EQ(lstat((dir / "song.wav.stripped").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << setup.what;
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), "abc") << setup.what;
    EXPECT_EQ(readFile(dir / "elsewhere"), "untouched") << setup.what;
    // An output moved to the name of a link that is followed would land in this directory as a
    // second entry.
    EXPECT_EQ(entriesOf(dir / "directory"), std::vector<std::string>{"keep"}) << setup.what;
    EXPECT_EQ(readFile(dir / "directory/keep"), "kept") << setup.what;
  }
}

// Unlike a link to some other file, a name that leads to the input is refused, not replaced. A
// hard link is the same file under a second name, so only its identity gives it away, not its
// type. Truncating through either link would empty the input.
TEST(Extraction, NeverDestroysItsOwnInput) {
  TempDir dir;
  std::string input = riff(fmtChunk() + chunk("data", "abc"));
  writeFile(dir / "song.wav", input);
  for (bool hard : {true, false}) {
    unlink((dir / "song.wav.stripped").c_str());
    if (hard) {
      ASSERT_EQ(link((dir / "song.wav").c_str(), (dir / "song.wav.stripped").c_str()), 0);
    } else {
      ASSERT_EQ(symlink("song.wav", (dir / "song.wav.stripped").c_str()), 0);
    }
    ToolRun run = runTool({"song.wav"}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + walkLines +
                           lines({strippedFile("song.wav.stripped"), notCreated}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir / "song.wav"), input);
    // The refusal leaves the link itself in place as well.
    EXPECT_TRUE(exists(dir / "song.wav.stripped"));
  }
}

// Holds no state; it only carries the OutputWay, which a test reads with GetParam() to choose how
// the output is written.
class ExtractionEitherWay : public ::testing::TestWithParam<OutputWay> {};
INSTANTIATE_FOR_BOTH_OUTPUT_WAYS(ExtractionEitherWay);

// A file size limit as a shell sets it (ulimit -f), SIGXFSZ at its default:
// the tool reports a failed write, whether it writes an unnamed file or one
// under a temporary name, and leaves neither behind.
TEST_P(ExtractionEitherWay, AFullDiskIsAnErrorAndLeavesNoIncompleteFile) {
  TempDir dir;
  writeFile(dir / "song.wav", riff(fmtChunk() + chunk("data", pattern(100000))));
  const bool unnamed = GetParam() == OutputWay::unnamed;
  SKIP_THE_SECOND_WAY_ON_WINDOWS();
  // At 98304 every full block fits and only the buffered last bytes fail.
  for (long limit : {0L, 1000L, 32768L, 70000L, 98304L}) {
    ToolOptions options = withPath(in(dir.path()), unnamed).limitFileSize(limit);
    ToolRun run = runTool({"song.wav"}, options);
    std::string shown;
    // A block's position is shown before its write fails, so the failing block counts too: limit
    // 32768 gives 45 and 32813, limit 70000 gives 45, 32813 and 65581. Hence at <= limit, not at <
    // limit.
    for (std::size_t at = 0; at <= static_cast<std::size_t>(limit) && at < 100000; at += 32768) {
      shown += std::to_string(45 + at);
    }
    EXPECT_EQ(run.out, banner() + walkLines + startLines("song.wav.stripped") + shown +
                           lines({notWritten}))
        << limit << (unnamed ? "" : ", named");
    EXPECT_EQ(run.status, 1) << limit;
    // Neither the output name nor a temporary one may remain, whichever way was taken.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"song.wav"}) << limit;
  }
}

}  // namespace
}  // namespace tamberlo::test
