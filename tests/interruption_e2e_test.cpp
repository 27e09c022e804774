// Whole or nothing, tried the way runs end for real: signals in the middle
// of a copy, two runs on one name, entries at the output name that are not
// the tool's to replace or that appear while it copies, descriptor limits,
// system calls that a filesystem or a kernel refuses. Each case is tried
// both ways the tool writes its output: as an unnamed file, and under a
// hidden name where the system refuses unnamed files. Afterwards the
// directory holds a complete stripped file or none, and nothing else of the
// tool's.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/bind_mount.h"
#include "tests/deep_directory.h"
#include "tests/expected_lines.h"
#include "tests/output_way.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// What a run on the big file writes before its first position.
const std::string bigStart = lines({waveFound, found("data")}) + startLines("song.wav.stripped");

// A data chunk right behind the form header, held sparse. The data is
// zero bytes but for a pattern at its start and at its end, so that a
// complete copy shows.
void writeBig(const std::string& path, std::uint32_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string head = "RIFF" + le32(12 + size) + "WAVE" + header("data", size) + pattern(1000);
  const std::string tail = pattern(1000, 7);
  if (fd < 0 || ftruncate(fd, 20 + static_cast<off_t>(size)) != 0 ||
      pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
      pwrite(fd, tail.data(), tail.size(), 20 + size - 1000) != static_cast<ssize_t>(tail.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  close(fd);
}

bool isCompleteOutput(const std::string& path, std::uint32_t size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || info.st_size != static_cast<off_t>(size)) return false;
  const std::string bytes = readFile(path);
  return bytes.compare(0, 1000, pattern(1000)) == 0 && bytes.compare(size - 1000, 1000, pattern(1000, 7)) == 0;
}

// What the tool has written once it has shown the position of block
// `blocks` - 1, that is when it is about to copy that block.
std::size_t shownUpTo(std::size_t blocks) {
  std::string shown = banner() + bigStart;
  for (std::size_t i = 0; i < blocks; ++i) shown += std::to_string(21 + i * 32768);
  return shown.size();
}

// 64 MiB: held up a page of positions (some 500 blocks) beyond the last
// point below, the run is still far from its end.
constexpr std::uint32_t bigSize = 64U << 20;

class WholeOrNothing : public ::testing::TestWithParam<OutputWay> {};
INSTANTIATE_FOR_BOTH_OUTPUT_WAYS(WholeOrNothing);

// Every signal whose default action ends the process, sent once the copy
// has begun: the run dies of it, and the hidden file has gone first. SIGPIPE
// and SIGXFSZ are ignored, as a failed write is reported like any other:
// sent, they change nothing.
void everyEndingSignal(const std::string& directory, const ToolOptions& options, const std::string& way) {
  writeBig(directory + "/song.wav", bigSize);
  for (int signal : endingSignals()) {
#ifdef SIGSTKFLT
    // An emulator maps the host's signals to its target's, and a target
    // without SIGSTKFLT (MIPS) has no number for it: it means nothing there.
    if (signal == SIGSTKFLT && toolHasRunner()) continue;
#endif
    // qemu-user hands the host's real-time signals to its target from 32 on,
    // and 32 and 33 are the two that the C library keeps for itself.
    if (toolHasRunner() && signal >= SIGRTMIN && signal < SIGRTMIN + 2) continue;
    // A sanitizer's runtime catches the fault signals itself, where no file
    // needs removing and so no handler of the tool's stands in its way.
    const bool fault = signal == SIGBUS || signal == SIGFPE || signal == SIGSEGV;
    if (TAMBERLO_TOOL_SANITIZED && fault && way == "unnamed") continue;
    // qemu-user never blocks SIGSEGV and SIGBUS in the host's threads, which
    // it needs for its own faults: sent to the process, the host may hand
    // one to the thread that waits to bound the end, which blocks every
    // signal, and the emulator then keeps it there. No system does that.
    if (toolHasRunner() && (signal == SIGSEGV || signal == SIGBUS) && way != "unnamed") continue;
    const std::string what = way + ", " + strsignal(signal);
    writeFile(directory + "/song.wav.stripped", "earlier output");
    ToolOptions sending = options;
    ToolRun run = runTool({"song.wav"}, sending.whileRunning([&](RunningTool& tool) {
      tool.readAtLeast(shownUpTo(2));
      kill(tool.pid, signal);
    }));
    const bool ignored = signal == SIGPIPE || signal == SIGXFSZ;
    EXPECT_EQ(run.signal, ignored ? 0 : signal) << what;
    EXPECT_EQ(run.out.ends_with(lines({completed})), ignored) << what;
    std::vector<std::string> expected = {"song.wav"};
    if (ignored) expected.push_back("song.wav.stripped");
    EXPECT_EQ(entriesOf(directory), expected) << what;
    // What one signal left must not count against the next.
    for (const std::string& name : entriesOf(directory)) {
      if (name != "song.wav") unlink((directory + "/" + name).c_str());
    }
  }
}

TEST_P(WholeOrNothing, EverySignalThatEndsTheRunLeavesNoStrippedFile) {
  if (toolIsWindows()) GTEST_SKIP() << "Wine hands the program Ctrl-C alone (ASignalDuringTheCopy...)";
  const bool unnamed = GetParam() == OutputWay::unnamed;
  TempDir dir;
  everyEndingSignal(dir.path(), withPath(in(dir.path()), unnamed), unnamed ? "unnamed" : "hidden");
}

// bindfs, a FUSE filesystem, has no unnamed files, as NFS, SMB and most FUSE
// filesystems have none: the tool takes the hidden-name way there for real.
TEST(FilesystemWithoutUnnamedFiles, EverySignalLeavesNothing) {
  if (toolIsWindows()) GTEST_SKIP() << "a FUSE mount is a POSIX matter";
  TempDir dir;
  BindMount mount(dir);
  MOUNT_OR_SKIP(mount);
  const std::string& mounted = mount.at;
  int probe = open(mounted.c_str(), O_TMPFILE | O_WRONLY, 0644);
  if (probe >= 0) {
    close(probe);
    GTEST_SKIP() << "this bindfs gives unnamed files: the hidden-name way is tried under the seccomp filter only";
  }
  writeFile(mounted + "/song.wav", riff(chunk("data", pattern(100000))));
  ToolRun run = runTool({"song.wav"}, in(mounted));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(mounted + "/song.wav.stripped"), pattern(100000));
  EXPECT_EQ(entriesOf(mounted), (std::vector<std::string>{"song.wav", "song.wav.stripped"}));
  unlink((mounted + "/song.wav.stripped").c_str());
  everyEndingSignal(mounted, in(mounted), "bindfs");
}

// A signal ignored by whoever started the tool, as nohup leaves SIGHUP,
// stays ignored: the run goes on to its end.
TEST_P(WholeOrNothing, ASignalTheCallerIgnoresIsIgnored) {
  if (toolIsWindows()) GTEST_SKIP() << "Windows has no SIGHUP";
  constexpr std::uint32_t size = 8U << 20;
  const bool unnamed = GetParam() == OutputWay::unnamed;
  TempDir dir;
  writeBig(dir / "song.wav", size);
  ToolRun run = runTool({"song.wav"}, withPath(in(dir.path()), unnamed)
                                          .leavingIgnored(SIGHUP)
                                          .whileRunning([&](RunningTool& tool) {
                                            tool.readAtLeast(shownUpTo(2));
                                            kill(tool.pid, SIGHUP);
                                          }));
  EXPECT_EQ(run.status, 0) << unnamed;
  EXPECT_TRUE(run.out.ends_with(lines({completed}))) << unnamed;
  EXPECT_TRUE(isCompleteOutput(dir / "song.wav.stripped", size)) << unnamed;
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << unnamed;
}

TEST_P(WholeOrNothing, ASignalDuringTheCopyLeavesNoStrippedFile) {
  TempDir dir;
  writeBig(dir / "song.wav", bigSize);
  const struct {
    int signal;
    std::size_t block;  // the copy is at this block or a little beyond
  } cases[] = {
      {SIGINT, 1},   {SIGINT, 200},   {SIGINT, 1000},  {SIGTERM, 1},   {SIGTERM, 1000},
      {SIGHUP, 1},   {SIGHUP, 1000},  {SIGQUIT, 1},    {SIGQUIT, 1000}, {SIGKILL, 1},
      {SIGKILL, 200}, {SIGKILL, 1000},
  };
  const bool unnamed = GetParam() == OutputWay::unnamed;
  // The Windows build has its one way, under a temporary name.
  SKIP_THE_SECOND_WAY_ON_WINDOWS();
  for (const auto& c : cases) {
    // Wine hands SIGINT to the Windows build as Ctrl-C; the other signals
    // end Wine itself, unseen by the program in it.
    if (toolIsWindows() && c.signal != SIGINT) continue;
    const std::string what = std::string(unnamed ? "unnamed" : "named") + ", signal " +
                             std::to_string(c.signal) + " at block " + std::to_string(c.block);
    // An earlier output goes when the extraction begins, as ever.
    writeFile(dir / "song.wav.stripped", "earlier output");
    ToolRun run = runTool({"song.wav"}, withPath(in(dir.path()), unnamed).whileRunning([&](RunningTool& tool) {
      tool.readAtLeast(shownUpTo(c.block));
      kill(tool.pid, c.signal);
    }));
    // Wine ends a program stopped by Ctrl-C with status 0.
    if (!toolIsWindows()) {
      EXPECT_EQ(run.signal, c.signal) << what;
    }
    EXPECT_EQ(run.out.substr(0, shownUpTo(1)), banner() + bigStart + "21") << what;
    std::vector<std::string> left = entriesOf(dir.path());
    // Wine turns the signal into Ctrl-C for a thread of the program's own,
    // which the system starts some time later, and the copy goes on
    // meanwhile, as Wine's pipe holds it up no more: under load the copy
    // may end first. The output is then complete, with or without its
    // line.
    if (toolIsWindows() && left.size() == 2 && left[1] == "song.wav.stripped") {
      EXPECT_TRUE(isCompleteOutput(dir / "song.wav.stripped", bigSize)) << what;
      unlink((dir / "song.wav.stripped").c_str());
      continue;
    }
    EXPECT_FALSE(run.out.ends_with(lines({completed}))) << what;
    if (!unnamed && c.signal == SIGKILL) {
      // Nothing can run on SIGKILL: the temporary name stays, hidden, and
      // the output name stays free.
      ASSERT_EQ(left.size(), 2U) << what;
      EXPECT_EQ(left[0].rfind(".song.wav.stripped.", 0), 0U) << what << ": " << left[0];
      EXPECT_EQ(left[1], "song.wav") << what;
      unlink((dir / left[0]).c_str());
    } else {
      EXPECT_EQ(left, std::vector<std::string>{"song.wav"}) << what;
    }
  }
}

// An entry at the output name that stays where it is (another user's file
// in a sticky directory, a mount point) is reported before any byte is copied,
// and nothing is written through it.
TEST_P(WholeOrNothing, AnEntryThatCannotBeDeletedIsNotWrittenThrough) {
  if (toolIsWindows()) GTEST_SKIP() << "POSIX permissions and mounts";
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's file and mounting need root";
  for (bool mountPoint : {false, true}) {
    const bool unnamed = GetParam() == OutputWay::unnamed;
    TempDir dir;
    chmod(dir.path().c_str(), 01777);
    writeFile(dir / "song.wav", riff(chunk("data", "abc")));
    chmod((dir / "song.wav").c_str(), 0644);
    writeFile(dir / "song.wav.stripped", "planted");
    chmod((dir / "song.wav.stripped").c_str(), 0666);
    writeFile(dir / "mounted", "mounted file");
    if (mountPoint && mount((dir / "mounted").c_str(), (dir / "song.wav.stripped").c_str(), nullptr, MS_BIND,
                            nullptr) != 0) {
      GTEST_SKIP() << "no bind mounts here (" << errno << "); the sticky directory was tried";
    }
    ToolOptions options = withPath(in(dir.path()), unnamed);
    // As root the tool could delete the planted file; the mount point
    // stays even for root.
    if (!mountPoint) options.withoutPrivileges();
    ToolRun run = runTool({"song.wav"}, options);
    const std::string what = std::string(mountPoint ? "mount point" : "sticky directory") + (unnamed ? "" : ", named");
    EXPECT_EQ(run.out, banner() + lines({waveFound, found("data"), strippedFile("song.wav.stripped"), notCreated}))
        << what;
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), mountPoint ? "mounted file" : "planted") << what;
    if (mountPoint) umount2((dir / "song.wav.stripped").c_str(), MNT_DETACH);
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), "planted") << what;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"mounted", "song.wav", "song.wav.stripped"}))
        << what;
  }
}

// An entry that appears at the output name while the tool copies: a file
// is replaced by the complete output, a directory and a link to the input are
// kept, and the run then fails with its temporary file gone.
TEST_P(WholeOrNothing, AnEntryThatAppearsDuringTheCopyIsReplacedOnlyWhenItMayBe) {
  if (toolIsWindows()) GTEST_SKIP() << "the tool is held up by a full POSIX pipe, which Wine buffers";
  constexpr std::uint32_t size = 32U << 20;
  const struct {
    const char* what;
    void (*make)(const std::string& name);
    bool replaced;
  } cases[] = {
      {"file", [](const std::string& name) { writeFile(name, "another run's output"); }, true},
      {"directory",
       [](const std::string& name) {
         if (mkdir(name.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + name);
       },
       false},
      {"link to the input",
       [](const std::string& name) {
         if (symlink("song.wav", name.c_str()) != 0) throw std::runtime_error("symlink " + name);
       },
       false},
  };
  const bool unnamed = GetParam() == OutputWay::unnamed;
  for (const auto& c : cases) {
    TempDir dir;
    writeBig(dir / "song.wav", size);
    const std::string input = readFile(dir / "song.wav");
    ToolRun run = runTool({"song.wav"}, withPath(in(dir.path()), unnamed).whileRunning([&](RunningTool& tool) {
      tool.readAtLeast(shownUpTo(1));
      c.make(dir / "song.wav.stripped");
    }));
    const std::string what = std::string(c.what) + (unnamed ? "" : ", named");
    std::string shown;
    for (std::size_t i = 0; i < size / 32768; ++i) shown += std::to_string(21 + i * 32768);
    EXPECT_EQ(run.out, banner() + bigStart + shown + (c.replaced ? lines({completed}) : lines({notWritten})))
        << what;
    EXPECT_EQ(run.status, c.replaced ? 0 : 1) << what;
    struct stat info;
    ASSERT_EQ(lstat((dir / "song.wav.stripped").c_str(), &info), 0) << what;
    if (c.replaced) {
      EXPECT_TRUE(isCompleteOutput(dir / "song.wav.stripped", size)) << what;
    } else {
      EXPECT_FALSE(S_ISREG(info.st_mode)) << what;
    }
    EXPECT_TRUE(readFile(dir / "song.wav") == input) << what;
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << what;
  }
}

// Two runs on one name, as duplicate names in xargs -P give them: one is
// held up mid-copy while the other completes; the first then fails at a
// file size limit. Its failure takes nothing but its own file, and the name
// never holds a part of the data.
TEST_P(WholeOrNothing, AFailingRunNeverTakesTheOutputOfAnotherRun) {
  if (toolIsWindows()) GTEST_SKIP() << "the tool is held up by a full POSIX pipe, which Wine buffers";
  constexpr std::uint32_t size = 32U << 20;
  const bool unnamed = GetParam() == OutputWay::unnamed;
  TempDir dir;
  writeBig(dir / "song.wav", size);
  writeFile(dir / "song.wav.stripped", "earlier output");
  const std::string what = unnamed ? "unnamed" : "named";
  ToolRun other;
  ToolRun failing = runTool(
      {"song.wav"}, withPath(in(dir.path()), unnamed).limitFileSize(24L << 20).whileRunning([&](RunningTool& tool) {
        tool.readAtLeast(shownUpTo(1));
        EXPECT_FALSE(exists(dir / "song.wav.stripped")) << what << ": the earlier output is gone";
        other = runTool({"song.wav"}, withPath(in(dir.path()), unnamed));
        EXPECT_TRUE(isCompleteOutput(dir / "song.wav.stripped", size)) << what;
      }));
  EXPECT_EQ(other.status, 0) << what;
  EXPECT_TRUE(other.out.ends_with(lines({completed}))) << what;
  EXPECT_EQ(failing.status, 1) << what;
  EXPECT_TRUE(failing.out.ends_with(lines({notWritten}))) << what;
  EXPECT_TRUE(isCompleteOutput(dir / "song.wav.stripped", size)) << what;
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << what;
}

// Too few descriptors for what the extraction needs (its directory, the file,
// the descriptor that checks the close) is found before the earlier output
// is deleted: a run completes, or fails without having touched it. It never
// deletes the earlier output for nothing, nor fails at the close for want of
// a descriptor. From 6 on it completes: where the descriptor that checks the
// close is missing, the unnamed file goes and the scratch way needs none. A
// name longer than PATH_MAX needs no more: each directory opened on the way
// to it is closed once the next is open. The limits start at the fewest the
// program starts with, 4 where a dynamic loader opens its libraries.
TEST_P(WholeOrNothing, ADescriptorLimitNeverTakesTheEarlierOutputForNothing) {
  if (toolHasRunner()) GTEST_SKIP() << "a runner in front of the program needs descriptors of its own";
  if (TAMBERLO_TOOL_SANITIZED) GTEST_SKIP() << sanitizerWantsDescriptors;
  const std::string data = pattern(60000);  // as much as DeepDirectory::read takes
  const std::string earlier = pattern(5000, 3);
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "short").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "long").c_str(), 0755), 0);
  DeepDirectory shortPath(dir / "short", 0);
  DeepDirectory longPath(dir / "long", 45);  // cut three times
  const bool unnamed = GetParam() == OutputWay::unnamed;
  for (DeepDirectory* at : {&shortPath, &longPath}) {
    for (long limit = descriptorsToStart(toolCommand().back()); limit <= 8; ++limit) {
      const std::string what = std::string(unnamed ? "unnamed" : "scratch") + (at == &longPath ? ", long" : "") +
                               ", ulimit -n " + std::to_string(limit);
      const std::string name = at->relative() + "song.wav";
      at->write("song.wav", riff(chunk("data", data)));
      at->write("song.wav.stripped", earlier);
      const std::string base = at == &longPath ? dir / "long" : dir / "short";
      ToolRun run = runTool({name}, withPath(in(base), unnamed).limitDescriptors(limit));
      EXPECT_EQ(run.out.find("could not be written"), std::string::npos) << what << ": " << run.out;
      EXPECT_EQ(at->entries(), (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << what;
      if (run.status == 0) {
        EXPECT_TRUE(run.out.ends_with(lines({completed}))) << what;
        EXPECT_TRUE(at->read("song.wav.stripped") == data) << what;
      } else {
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_TRUE(run.out.ends_with(lines({notCreated})) || run.out.ends_with(lines({riffNotFound})) ||
                    run.out.ends_with(lines({notFound(name)})))
            << what << ": " << run.out;
        EXPECT_TRUE(at->read("song.wav.stripped") == earlier) << what;
      }
      if (limit >= 6) {
        EXPECT_EQ(run.status, 0) << what << ": " << run.out;
      }
    }
  }
}

// A filesystem that refuses every delete: an earlier output cannot make way,
// so the run fails before it copies and keeps it; the file made for the
// output cannot go either, so the scratch way leaves its empty scratch file
// (an unnamed file leaves nothing). With the output name free, the run
// completes either way.
TEST_P(WholeOrNothing, AFilesystemThatRefusesEveryDeleteKeepsTheEarlierOutput) {
  if (toolIsWindows()) GTEST_SKIP() << "POSIX system calls";
  const bool unnamed = GetParam() == OutputWay::unnamed;
  for (bool earlier : {true, false}) {
    const std::string what = earlier ? "earlier output" : "no earlier output";
    TempDir dir;
    writeFile(dir / "song.wav", riff(chunk("data", "abc")));
    if (earlier) writeFile(dir / "song.wav.stripped", "earlier output");
    ToolRun run = runTool({"song.wav"}, withPath(in(dir.path()), unnamed).refusing(Refused::remove, EPERM));
    const std::string start = banner() + lines({waveFound, found("data")});
    EXPECT_EQ(run.out, earlier ? start + lines({strippedFile("song.wav.stripped"), notCreated})
                               : start + startLines("song.wav.stripped") + completedAfter("21"))
        << what;
    EXPECT_EQ(run.status, earlier ? 1 : 0) << what;
    EXPECT_EQ(readFile(dir / "song.wav.stripped"), earlier ? "earlier output" : "abc") << what;
    std::vector<std::string> left = entriesOf(dir.path());
    if (earlier && !unnamed) {
      ASSERT_EQ(left.size(), 3U) << what;
      EXPECT_EQ(left[0].rfind(".song.wav.stripped.", 0), 0U) << what << ": " << left[0];
      EXPECT_EQ(readFile(dir / left[0]), "") << what;
      left.erase(left.begin());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << what;
  }
}

// The ways round a refusal run for real: the link through /proc where a
// link by descriptor is refused (as to a user without CAP_DAC_READ_SEARCH on
// kernels before 6.10), the scratch way from the start where /proc is not
// there either (a chroot, a container), reading and writing where the kernel
// will not copy. A close of the output that reports a write-back error, as
// NFS does, leaves no file.
TEST_P(WholeOrNothing, ARefusedCallTakesTheWayRoundItOrFailsWholly) {
  if (toolIsWindows()) GTEST_SKIP() << "POSIX system calls";
  const char* ci = std::getenv("CI");
  const bool mustRun = ci && std::string(ci) == "true" && geteuid() == 0;
  const std::string data = pattern(100000);
  const struct {
    Refused call;
    int error;
    bool completes;
    bool withoutProc = false;
  } cases[] = {
      {Refused::linkByDescriptor, ENOENT, true}, {Refused::linkByDescriptor, EPERM, true},
      {Refused::linkByDescriptor, ENOENT, true, true},
      {Refused::copyFileRange, EXDEV, true},     {Refused::copyFileRange, ENOSYS, true},
      {Refused::copyFileRange, EOPNOTSUPP, true}, {Refused::close, EIO, false},
  };
  const bool unnamed = GetParam() == OutputWay::unnamed;
  for (const auto& c : cases) {
    // An emulator and a sanitizer's runtime read /proc themselves.
    if (c.withoutProc && (toolHasRunner() || TAMBERLO_TOOL_SANITIZED)) continue;
    const std::string what = std::string(unnamed ? "unnamed" : "scratch") + ", call " +
                             std::to_string(static_cast<int>(c.call)) + ", " + strerror(c.error) +
                             (c.withoutProc ? ", no /proc" : "");
    TempDir dir;
    writeFile(dir / "song.wav", riff(chunk("data", data)));
    writeFile(dir / "song.wav.stripped", "earlier output");
    ToolOptions options = withPath(in(dir.path()), unnamed).refusing(c.call, c.error);
    if (c.withoutProc) options.withoutProc();
    ToolRun run = runTool({"song.wav"}, options);
    if (run.status == 124 && c.withoutProc) {
      if (mustRun) ADD_FAILURE() << what << ": no mount namespace could be had";
      continue;  // no namespaces here for a user
    }
    EXPECT_EQ(run.out, banner() + bigStart + "21" "32789" "65557" "98325" +
                           (c.completes ? lines({completed}) : lines({notWritten})))
        << what;
    EXPECT_EQ(run.status, c.completes ? 0 : 1) << what;
    if (c.completes) {
      EXPECT_EQ(readFile(dir / "song.wav.stripped"), data) << what;
      EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"song.wav", "song.wav.stripped"})) << what;
    } else {
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"song.wav"}) << what;
    }
  }
}

// The hidden name fits wherever the output name fits: a last part near the
// 255 bytes of a directory entry, and on Windows a path near MAX_PATH (260
// with its terminating zero), are written and named like any other.
TEST_P(WholeOrNothing, AnOutputNameAtTheEdgeOfWhatFitsIsWrittenInFull) {
  const struct {
    std::size_t directory;  // bytes of the relative directory, its slash included
    std::size_t output;     // bytes of the output path
  } cases[] = {{0, 255}, {100, 242}, {100, 250}, {100, 259}, {100, 260}, {100, 262}};
  const bool unnamed = GetParam() == OutputWay::unnamed;
  SKIP_THE_SECOND_WAY_ON_WINDOWS();
  for (const auto& c : cases) {
    const std::string what = std::string(unnamed ? "" : "hidden, ") + std::to_string(c.output) + " bytes in " +
                             std::to_string(c.directory);
    TempDir dir;
    const std::string directory = c.directory == 0 ? "" : std::string(c.directory - 1, 'd') + "/";
    if (!directory.empty()) mkdir((dir / directory).c_str(), 0755);
    const std::string input = directory + std::string(c.output - c.directory - 9, 'x');
    writeFile(dir / input, riff(chunk("data", "abc")));
    ToolRun run = runTool({input}, withPath(in(dir.path()), unnamed));
    EXPECT_EQ(run.out.find("could not be written"), std::string::npos) << what << ": " << run.out;
    // Windows takes paths of MAX_PATH - 1 bytes; Wine takes one more.
    if (!toolIsWindows() || c.output <= 259) {
      EXPECT_EQ(run.status, 0) << what << ": " << run.out;
      EXPECT_EQ(readFile(dir / (input + ".stripped")), "abc") << what;
    } else if (run.status != 0) {
      EXPECT_TRUE(run.out.ends_with(lines({notCreated}))) << what;
    }
    std::vector<std::string> left = entriesOf(c.directory == 0 ? dir.path() : dir / directory);
    EXPECT_LE(left.size(), 2U) << what;
    for (const std::string& name : left) EXPECT_NE(name.front(), '.') << what << ": " << name;
  }
}

}  // namespace
}  // namespace tamberlo::test
