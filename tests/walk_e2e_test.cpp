// The chunk walk, seen from outside: the lines it writes and the status it
// ends with, for well-formed files and for every way a file can be broken.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_lines.h"
#include "tests/fuse_server.h"
#include "tests/process.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// What an extraction of a zero-sized data chunk at the given read position
// writes after the walk.
std::string emptyExtraction(const std::string& position) {
  return startLines("in.wav.stripped") + completedAfter(position);
}

struct WalkCase {
  const char* what;
  std::string input;
  std::string walkOutput;  // everything after the banner
  int status;
};

std::string z(std::size_t count) { return std::string(count, '\0'); }

std::vector<WalkCase> walkCases() {
  const std::string fmt = fmtChunk();  // 24 bytes
  return {
      {"empty file", "", lines({riffNotFound}), 1},
      {"shorter than an identifier", "RIF", lines({riffNotFound}), 1},
      {"RIFF alone: size 0 fits, form type reads as zeros", "RIFF", lines({waveNotFound}), 1},
      {"big-endian relative", "RIFX" + le32(4) + "WAVE", lines({riffNotFound}), 1},
      {"64-bit relative", "RF64" + le32(4) + "WAVE", lines({riffNotFound}), 1},
      {"small letters", "riff" + le32(4) + "WAVE", lines({riffNotFound}), 1},
      {"form size one beyond the file", "RIFF" + le32(5) + "WAVE", lines({illegalSize}), 1},
      {"the size test comes before the form type", "RIFF" + le32(5) + "AIFF", lines({illegalSize}), 1},
      {"form size 2^32 - 1", "RIFF" + le32(0xFFFFFFFF) + "WAVE", lines({illegalSize}), 1},
      {"other form type", "RIFF" + le32(4) + "AVI ", lines({waveNotFound}), 1},
      {"form type cut short", "RIFF" + le32(2) + "WA", lines({waveNotFound}), 1},
      {"no chunk at all", riff(""), lines({waveFound, dataNotFound}), 1},
      {"only a format chunk", riff(fmt), lines({waveFound, found("fmt "), dataNotFound}), 1},
      {"the 44-byte file with an empty data chunk", riff(fmt + chunk("data", "")),
       lines({waveFound, found("fmt "), found("data")}) + emptyExtraction("45"), 0},
      {"form size smaller than what follows", riff(fmt + chunk("data", ""), 4),
       lines({waveFound, found("fmt "), found("data")}) + emptyExtraction("45"), 0},
      {"form size one above the file", riff(fmt + chunk("data", ""), 37), lines({illegalSize}), 1},
      {"form size one below the file", riff(fmt + chunk("data", ""), 35),
       lines({waveFound, found("fmt "), found("data")}) + emptyExtraction("45"), 0},
      {"chunk that ends at the last byte fits", riff(chunk("LIST", "abcd")),
       lines({waveFound, found("LIST"), dataNotFound}), 1},
      {"chunk one byte larger than the file", riff(header("LIST", 5) + "abcd"),
       lines({waveFound, found("LIST"), illegalSize}), 1},
      {"data chunk larger than the file", riff(fmt + header("data", 100) + "abc"),
       lines({waveFound, found("fmt "), found("data"), illegalSize}), 1},
      {"chunk size 2^32 - 1", riff(header("LIST", 0xFFFFFFFF) + "abc"),
       lines({waveFound, found("LIST"), illegalSize}), 1},
      {"odd chunk with its pad byte", riff(chunk("odd ", "abc") + chunk("data", "")),
       lines({waveFound, found("odd "), found("data")}) + emptyExtraction("33"), 0},
      {"odd chunk ending at the last byte: no pad, no byte left", riff(chunk("odd ", "abc", false)),
       lines({waveFound, found("odd "), dataNotFound}), 1},
      {"chunk of size 0 followed directly by the next", riff(chunk("zero", "") + chunk("data", "")),
       lines({waveFound, found("zero"), found("data")}) + emptyExtraction("29"), 0},
      {"1 byte behind the last chunk", riff(fmt + "x"),
       lines({waveFound, found("fmt "), found("x" + z(3)), dataNotFound}), 1},
      {"2 bytes behind the last chunk", riff(fmt + "xy"),
       lines({waveFound, found("fmt "), found("xy" + z(2)), dataNotFound}), 1},
      {"3 bytes behind the last chunk", riff(fmt + "xyz"),
       lines({waveFound, found("fmt "), found("xyz" + z(1)), dataNotFound}), 1},
      {"exactly \"data\" at the end: an empty data chunk at L + 1", riff(fmt + "data"),
       lines({waveFound, found("fmt "), found("data")}) + emptyExtraction("41"), 0},
      {"5 bytes: a size of 1 does not fit", riff(fmt + "LIST\x01"),
       lines({waveFound, found("fmt "), found("LIST"), illegalSize}), 1},
      {"6 bytes: the size is built from the low bytes", riff(fmt + "LIST" + std::string("\x00\x01", 2)),
       lines({waveFound, found("fmt "), found("LIST"), illegalSize}), 1},
      {"7 bytes of zero size fit", riff(fmt + "LIST" + z(3)),
       lines({waveFound, found("fmt "), found("LIST"), dataNotFound}), 1},
      {"7 bytes: an empty data chunk", riff(fmt + "data" + z(3)),
       lines({waveFound, found("fmt "), found("data")}) + emptyExtraction("44"), 0},
      {"DATA in capitals is an ordinary chunk", riff(chunk("DATA", "abcd") + chunk("data", "")),
       lines({waveFound, found("DATA"), found("data")}) + emptyExtraction("33"), 0},
      {"chunks behind the data chunk are never read",
       riff(chunk("data", "") + header("bad!", 0xFFFFFFFF)),
       lines({waveFound, found("data")}) + emptyExtraction("21"), 0},
      {"no format chunk needed, LIST before data", riff(chunk("LIST", "INFOabcd") + chunk("data", "")),
       lines({waveFound, found("LIST"), found("data")}) + emptyExtraction("37"), 0},
      {"identifiers pass raw: 0, 10, 13, 27",
       riff(chunk(std::string("\0\n\r\x1b", 4), "") + chunk("\x1b[2J", "") + chunk("ab\rc", "") +
            chunk("\x07\x08\x09\xff", "")),
       lines({waveFound, found(std::string("\0\n\r\x1b", 4)), found("\x1b[2J"), found("ab\rc"),
              found("\x07\x08\x09\xff"), dataNotFound}),
       1},
  };
}

TEST(Walk, LinesAndStatusForEveryLayout) {
  for (const WalkCase& c : walkCases()) {
    TempDir dir;
    writeFile(dir / "in.wav", c.input);
    ToolRun run = runTool({"in.wav"}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + c.walkOutput) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    // Only a completed extraction leaves a stripped file.
    EXPECT_EQ(exists(dir / "in.wav.stripped"), c.status == 0) << c.what;
  }
}

TEST(Walk, AFileThatCannotBeReadIsReportedAsMissingItsHeader) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine runs only as the owner of its prefix, not as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  writeFile(dir / "in.wav", riff(chunk("data", "")));
  chmod((dir / "in.wav").c_str(), 0);
  ToolRun run = runTool({"in.wav"}, in(dir.path()).withoutPrivileges());
  EXPECT_EQ(run.out, banner() + lines({riffNotFound}));
  EXPECT_EQ(run.status, 1);
}

// The input is opened non-blocking, lest a FIFO swapped in stall the open;
// once it is known to be a regular file its descriptor is blocking again, so
// no file system can answer a read with EAGAIN. Seen while the tool waits
// for room on standard output, the walk's lines having filled the pipe.
TEST(Walk, TheInputIsReadThroughABlockingDescriptor) {
  if (toolIsWindows()) GTEST_SKIP() << "POSIX descriptors; Wine buffers the pipe that holds the tool up";
  TempDir dir;
  const auto [chunks, walk] = pipeFillingChunks();
  writeFile(dir / "in.wav", riff(chunks + chunk("data", "abc")));
  std::string flags;
  ToolRun run = runTool({"in.wav"}, in(dir.path()).whileRunning([&](RunningTool& tool) {
    tool.waitUntilHeldUp();
    const std::string proc = "/proc/" + std::to_string(tool.pid);
    for (const std::string& fd : entriesOf(proc + "/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(proc + "/fd/" + fd, error) != dir / "in.wav") continue;
      std::ifstream info(proc + "/fdinfo/" + fd);
      for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0) flags = line.substr(6);
      }
    }
  }));
  ASSERT_FALSE(flags.empty()) << "the input was not open while the tool was held up";
  EXPECT_EQ(std::stol(flags, nullptr, 8) & O_NONBLOCK, 0) << "flags:" << flags;
  EXPECT_EQ(run.out, banner() + walk + lines({found("data")}) + startLines("in.wav.stripped") + completedAfter("2421"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir / "in.wav.stripped"), "abc");
}

// A good file on a file system that answers a non-blocking read with EAGAIN
// is read whole: through a descriptor made blocking again, and by asking
// once more where a read meets EAGAIN all the same.
TEST(Walk, AFileSystemThatAnswersEagainGivesTheWholeFile) {
  if (toolIsWindows()) GTEST_SKIP() << "a FUSE file system served by the test";
  const struct {
    const char* what;
    EagainFileSystem::Again again;
  } cases[] = {
      {"EAGAIN to every read while the descriptor is non-blocking", EagainFileSystem::Again::whileNonBlocking},
      {"EAGAIN to the first read, whatever the descriptor", EagainFileSystem::Again::once},
  };
  const std::string data = pattern(100000);
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    EagainFileSystem files(dir / "mnt", riff(fmtChunk() + chunk("data", data)), c.again);
    if (!files.mounted()) GTEST_SKIP() << "no FUSE mount here (" << std::strerror(errno) << ")";
    // The output goes beside the link, on a file system that can take it.
    ASSERT_EQ(symlink((dir / "mnt/song.wav").c_str(), (dir / "song.wav").c_str()), 0);
    ToolRun run = runTool({"song.wav"}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + walkLines + startLines("song.wav.stripped") +
                           completedAfter("45" "32813" "65581" "98349"))
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), data) << c.what;
    if (c.again == EagainFileSystem::Again::once) {
      EXPECT_EQ(files.eagainAnswers(), 1) << c.what;
    }
  }
}



// A signal ends a run held in a request that the file system does not
// answer at once, wherever no scratch file needs removing: in the existence
// test, and while the output is an unnamed file. The kernel ends such a wait
// for a signal that ends the process, never for one that is caught, so the
// tool catches none but while a scratch file exists; a run on the scratch way
// dies of the signal once the answer has come, its scratch file removed.
TEST(Walk, ASignalEndsARunHeldByAFileSystemThatDoesNotAnswer) {
  if (toolIsWindows()) GTEST_SKIP() << "a FUSE file system served by the test";
  if (toolHasRunner()) GTEST_SKIP() << "an emulator catches every signal itself, to hand it to the program in it";
  const struct {
    const char* what;
    int signal;
    bool inTheCopy;  // held in a read of the copy, else in the existence test
    bool unnamed;
  } cases[] = {
      {"the existence test, SIGTERM", SIGTERM, false, true},
      {"the existence test, SIGINT", SIGINT, false, true},
      {"the existence test, SIGHUP", SIGHUP, false, true},
      {"the copy to an unnamed file, SIGTERM", SIGTERM, true, true},
      {"the copy to a scratch file, SIGTERM", SIGTERM, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "mnt").c_str(), 0755), 0);
    EagainFileSystem files(dir / "mnt", riff(fmtChunk() + chunk("data", pattern(100000))),
                           EagainFileSystem::Again::never);
    if (!files.mounted()) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true" && geteuid() == 0) FAIL() << "no FUSE mount (" << std::strerror(errno) << ")";
      GTEST_SKIP() << "no FUSE mount here (" << std::strerror(errno) << ")";
    }
    std::string name = "mnt/song.wav";
    ToolOptions options = in(dir.path());
    if (c.inTheCopy) {
      // The output goes beside the link, on a file system that can take it;
      // the server stops once it has answered the first block's read.
      ASSERT_EQ(symlink((dir / "mnt/song.wav").c_str(), (dir / "song.wav").c_str()), 0);
      name = "song.wav";
      files.stopAfter([](std::uint32_t opcode, const char* body) {
        fuse_read_in read;
        if (opcode != FUSE_READ) return false;
        std::memcpy(&read, body, sizeof read);
        return read.size >= 32768;
      });
      if (!c.unnamed) options.withoutUnnamedFiles();
    } else {
      files.stop();
    }
    bool atOnce = false;
    ToolRun run = runTool({name}, options.whileRunning([&](RunningTool& tool) {
      while (!files.stopped()) usleep(1000);
      usleep(100000);  // for the tool to make its next request
      kill(tool.pid, c.signal);
      atOnce = endsWithin(tool.pid, c.unnamed ? 5000 : 300);
      files.resume();
    }));
    EXPECT_EQ(atOnce, c.unnamed) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    if (!c.inTheCopy) {
      EXPECT_EQ(run.out, banner()) << c.what;
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"mnt"}) << c.what;
    } else {
      EXPECT_EQ(run.out.substr(0, banner().size() + walkLines.size()), banner() + walkLines) << c.what;
      EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"mnt", "song.wav"})) << c.what;
    }
  }
}

}  // namespace
}  // namespace tamberlo::test
