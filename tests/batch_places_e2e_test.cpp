// Where tamberlo-batch writes, and what it leaves: nothing outside the
// output directory whatever is swapped under it while the batch runs, and
// -k skips an output only when it is provably this input's.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/batch_tool.h"
#include "tests/tool.h"
#include "tests/wav.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace tamberlo::test {
namespace {

using BatchPlaces = ::testing::Test;

#define SKIP_ON_WINDOWS(why) \
  if (toolIsWindows()) GTEST_SKIP() << why

int exchange(const std::string& a, const std::string& b) {
#ifdef SYS_renameat2
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Every entry below directory, links not followed, with a regular file's
// bytes; a link as "-> target".
std::map<std::string, std::string> treeOf(const std::string& directory) {
  std::map<std::string, std::string> tree;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored)) {
    const std::string name = entry.path().string().substr(directory.size());
    if (entry.is_symlink(ignored)) {
      tree[name] = "-> " + std::filesystem::read_symlink(entry.path(), ignored).string();
    } else if (entry.is_regular_file(ignored)) {
      tree[name] = readFile(entry.path().string());
    } else {
      tree[name] = "(other)";
    }
  }
  return tree;
}

// A directory under DIR and a link beside it to a directory outside,
// exchanged again and again while the batch writes into the directory: what
// the batch met by the directory's name may be the link at any moment. No
// output, scratch file or directory may land outside, and the files of the
// same names that stand there stay as they were.
TEST_F(BatchPlaces, NothingLandsOutsideTheOutputDirectoryWhateverIsSwappedUnderIt) {
  SKIP_ON_WINDOWS("symbolic links and renameat2");
  if (toolHasRunner()) GTEST_SKIP() << "an emulator is too slow for the race to be met";
  constexpr int files = 1000;
  constexpr int runs = 4;
  const std::string data = pattern(64, 9);
  const std::string wav = riff(fmtChunk() + chunk("data", data));
  int writtenOutside = 0;
  for (int run = 0; run < runs; ++run) {
    TempDir dir;
    std::filesystem::create_directories(dir / "work/sub");
    std::filesystem::create_directories(dir / "out/sub");
    std::filesystem::create_directories(dir / "outside");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "out/sublink").c_str()), 0);
    if (exchange(dir / "out/sub", dir / "out/sublink") != 0) GTEST_SKIP() << "no RENAME_EXCHANGE here";
    ASSERT_EQ(exchange(dir / "out/sub", dir / "out/sublink"), 0);
    std::vector<std::string> args = {"-j", "8", "--output-dir=../out"};
    for (int i = 0; i < files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".wav";
      writeFile(dir / ("work/sub/" + name), wav);
      writeFile(dir / ("outside/" + name + ".stripped"), "victim " + std::to_string(i));
      args.push_back("sub/" + name);
    }
    const std::map<std::string, std::string> before = treeOf(dir / "outside");

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop.load()) exchange(dir / "out/sub", dir / "out/sublink");
    });
    ToolRun ran = runBatch(args, in(dir / "work"));
    stop = true;
    swapper.join();

    const std::map<std::string, std::string> after = treeOf(dir / "outside");
    for (const auto& [name, bytes] : after) {
      auto was = before.find(name);
      if (was == before.end() || was->second != bytes) ++writtenOutside;
    }
    for (const auto& [name, bytes] : before) {
      if (!after.count(name)) ++writtenOutside;  // deleted
    }
    // Each file stripped is in the directory, under whichever of its two
    // names it has now, whole.
    const std::string real = std::filesystem::is_symlink(dir / "out/sub") ? dir / "out/sublink" : dir / "out/sub";
    int inside = 0;
    for (const auto& [name, bytes] : treeOf(real)) {
      EXPECT_EQ(bytes, data) << name;
      ++inside;
    }
    unsigned long long stripped = 0;
    const std::size_t summary = ran.err.rfind("tamberlo-batch: ");
    ASSERT_NE(summary, std::string::npos) << ran.err;
    ASSERT_EQ(std::sscanf(ran.err.c_str() + summary, "tamberlo-batch: %llu stripped", &stripped), 1) << ran.err;
    EXPECT_EQ(static_cast<unsigned long long>(inside), stripped) << "run " << run;
  }
  EXPECT_EQ(writtenOutside, 0) << "entries written or deleted outside in " << runs << " runs of " << files
                               << " files";
}

// The output directory is held for the whole batch and each directory
// below it for its file alone: many files, in it and below it, one job
// after another under a tight descriptor limit, are each stripped there.
TEST_F(BatchPlaces, ManyOutputsInTheHeldDirectoryAndBelowItUnderADescriptorLimit) {
  SKIP_ON_WINDOWS("ulimit -n is a POSIX limit");
  if (toolHasRunner()) GTEST_SKIP() << "a runner in front of the program needs descriptors of its own";
  if (TAMBERLO_TOOL_SANITIZED) GTEST_SKIP() << sanitizerWantsDescriptors;
  TempDir dir;
  const std::string data = pattern(5000, 3);
  std::filesystem::create_directories(dir / "sub/deeper");
  std::vector<std::string> args = {"-q", "--output-dir=out"};
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    for (const char* at : {"", "sub/", "sub/deeper/"}) names.push_back(at + std::to_string(i) + ".wav");
  }
  for (const std::string& name : names) {
    writeFile(dir / name, riff(fmtChunk() + chunk("data", data)));
    args.push_back(name);
  }
  ToolRun ran = runBatch(args, in(dir.path()).limitDescriptors(16));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  for (const std::string& name : names) EXPECT_EQ(readFile(dir / ("out/" + name + ".stripped")), data) << name;
}

// What -k meets at the output name, beside the input and under the output
// directory, and what it must make of it: skip only a finished output of
// this input, a regular file of the data's size written since the input
// changed; replace anything else as any strip does, a link or a FIFO by a
// regular file, never writing through it; refuse what a strip refuses (a
// link to the input, as tamberlo does).
TEST_F(BatchPlaces, SkipsOnlyAFinishedOutputOfThisInput) {
  SKIP_ON_WINDOWS("symbolic links, FIFOs and POSIX times");
  enum class Then { skipped, replaced, refused };
  const std::string data = pattern(3000, 5);
  const std::string finished(data.size(), 'e');
  const struct {
    const char* what;
    // Makes the entry at, given the test's directory and the input's name.
    void (*make)(const std::string& at, const TempDir& dir, const std::string& input);
    Then then;
  } cases[] = {
      {"finished", [](const std::string& at, const TempDir&, const std::string&) { writeFile(at, std::string(3000, 'e')); },
       Then::skipped},
      {"of another size",
       [](const std::string& at, const TempDir&, const std::string&) { writeFile(at, std::string(2999, 'e')); },
       Then::replaced},
      {"older than its input",
       [](const std::string& at, const TempDir&, const std::string& input) {
         writeFile(at, std::string(3000, 'e'));
         struct stat info;
         ASSERT_EQ(stat(input.c_str(), &info), 0);
         struct timespec times[2] = {info.st_mtim, info.st_mtim};
         times[0].tv_sec -= 1;
         times[1].tv_sec -= 1;
         ASSERT_EQ(utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
       },
       Then::replaced},
      {"FIFO", [](const std::string& at, const TempDir&, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); },
       Then::replaced},
      {"dangling link",
       [](const std::string& at, const TempDir& dir, const std::string&) {
         ASSERT_EQ(symlink((dir / "elsewhere/none").c_str(), at.c_str()), 0);
       },
       Then::replaced},
      {"link to a finished-looking file outside",
       [](const std::string& at, const TempDir& dir, const std::string&) {
         ASSERT_EQ(symlink((dir / "elsewhere/far").c_str(), at.c_str()), 0);
       },
       Then::replaced},
      {"link to the input",
       [](const std::string& at, const TempDir&, const std::string& input) {
         ASSERT_EQ(symlink(input.c_str(), at.c_str()), 0);
       },
       Then::refused},
  };
  for (bool underDirectory : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (underDirectory ? ", under --output-dir" : ", beside the input");
      TempDir dir;
      std::filesystem::create_directories(dir / "elsewhere");
      std::filesystem::create_directories(dir / "out");
      const std::string input = dir / "a.wav";
      writeFile(input, riff(fmtChunk() + chunk("data", data)));
      writeFile(dir / "elsewhere/far", finished);
      const std::string at = dir / (underDirectory ? "out/a.wav.stripped" : "a.wav.stripped");
      c.make(at, dir, input);
      const std::map<std::string, std::string> outside = treeOf(dir / "elsewhere");
      struct stat before;
      ASSERT_EQ(lstat(at.c_str(), &before), 0) << what;

      std::vector<std::string> args = {"-k", "-q", "--json"};
      if (underDirectory) args.push_back("--output-dir=out");
      args.push_back("a.wav");
      ToolRun ran = runBatch(args, in(dir.path()));
      EXPECT_EQ(treeOf(dir / "elsewhere"), outside) << what;
      struct stat after;
      ASSERT_EQ(lstat(at.c_str(), &after), 0) << what;
      switch (c.then) {
        case Then::skipped:
          EXPECT_EQ(ran.status, 0) << what;
          EXPECT_NE(ran.out.find("\"outcome\":\"skipped\""), std::string::npos) << what << ran.out;
          EXPECT_EQ(readFile(at), finished) << what;
          EXPECT_EQ(after.st_ino, before.st_ino) << what;
          EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << what;
          break;
        case Then::replaced:
          EXPECT_EQ(ran.status, 0) << what << ran.err;
          EXPECT_NE(ran.out.find("\"outcome\":\"stripped\""), std::string::npos) << what << ran.out;
          // A FIFO left there would stall the read.
          EXPECT_TRUE(S_ISREG(after.st_mode)) << what;
          if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(readFile(at), data) << what;
          }
          break;
        case Then::refused:
          EXPECT_EQ(ran.status, 1) << what;
          EXPECT_EQ(ran.err, "tamberlo-batch: a.wav: the output name leads to the input\n") << what;
          EXPECT_TRUE(S_ISLNK(after.st_mode)) << what;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace tamberlo::test
