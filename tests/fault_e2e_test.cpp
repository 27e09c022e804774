// Faults and edges tried for real on the built tool: sizes at the limits of
// the 32-bit layout, positions beyond 2 GiB and 4 GiB in sparse files, and
// names no shell would type. The README's fault table names these tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/deep_directory.h"
#include "tests/expected_lines.h"
#include "tests/tool.h"
#include "tests/wav.h"

namespace tamberlo::test {
namespace {

// Writes bytes at offset and makes the file length bytes long; what lies
// between is a hole that costs no disk.
void writeSparse(const std::string& path, std::uint64_t length,
                 const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) throw std::runtime_error("sparse " + path);
  for (const auto& [offset, bytes] : pieces) {
    if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pwrite " + path);
    }
  }
  close(fd);
}

TEST(Faults, SizesAtTheEdgesOfThirtyTwoBitsDoNotFitASmallFile) {
  const std::string fmt = fmtChunk();
  for (std::uint32_t size : {0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
    struct {
      std::string input, output;
    } cases[] = {
        {riff(fmt + chunk("data", "abc"), size), lines({illegalSize})},
        {riff(header("LIST", size) + "abcd"), lines({waveFound, found("LIST"), illegalSize})},
        {riff(fmt + header("data", size) + "abcd"), walkLines + lines({illegalSize})},
    };
    for (const auto& c : cases) {
      TempDir dir;
      writeFile(dir / "in.wav", c.input);
      ToolRun run = runTool({"in.wav"}, in(dir.path()));
      EXPECT_EQ(run.out, banner() + c.output) << std::hex << size;
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(exists(dir / "in.wav.stripped"));
    }
  }
}

// Stepped-over chunks put the data chunk beyond 2 GiB or beyond 4 GiB, in
// sparse files; each size alone is 32-bit. The positions are shown in full.
TEST(Faults, PositionsBeyondTwoAndFourGibibytesAreShownInFull) {
  const std::uint64_t afterOddChunk = 12 + 8 + 0x80000000ULL;  // 2^31 - 1 bytes and the pad byte
  const std::uint64_t afterList = 12 + 8 + 0x90000000ULL;
  const std::uint64_t second = 12 + 8 + 0x100000000ULL;  // 2^32 - 1 bytes and the pad byte
  const std::uint64_t afterBoth = second + 8 + 0x80000000ULL;
  const std::string data = pattern(70000);
  const struct {
    const char* what;
    std::uint64_t length;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    std::vector<std::string> ids;
    std::string data;
    std::string positions;
  } cases[] = {
      {"a chunk of 2^31 - 1 bytes; the form size is exactly the file's length less 8",
       afterOddChunk + 8 + data.size(),
       {{0, "RIFF" + le32(static_cast<std::uint32_t>(afterOddChunk + data.size())) + "WAVE" +
                header("big1", 0x7FFFFFFF)},
        {afterOddChunk, header("data", static_cast<std::uint32_t>(data.size())) + data}},
       {"big1"},
       data,
       "2147483677" "2147516445" "2147549213"},
      {"a chunk of 2.25 GiB",
       afterList + 8 + 6,
       {{0, "RIFF" + le32(static_cast<std::uint32_t>(afterList + 6)) + "WAVE" + header("LIST", 0x90000000)},
        {afterList, header("data", 6) + "beyond"}},
       {"LIST"},
       "beyond",
       "2415919133"},
      {"chunks of 2^32 - 1 and 2^31 bytes; a form size of 2^32 - 1 fits a file of 4 GiB + 7 bytes or more",
       afterBoth + 8 + 40000 + 100,
       {{0, "RIFF" + le32(0xFFFFFFFF) + "WAVE" + header("big1", 0xFFFFFFFF)},
        {second, header("big2", 0x80000000)},
        {afterBoth, header("data", 40000) + data.substr(0, 40000)}},
       {"big1", "big2"},
       data.substr(0, 40000),
       "6442450981" "6442483749"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeSparse(dir / "big.wav", c.length, c.pieces);
    std::string walk = lines({waveFound});
    for (const std::string& id : c.ids) walk += lines({found(id)});
    ToolRun run = runTool({"big.wav"}, in(dir.path()));
    EXPECT_EQ(run.out, banner() + walk + lines({found("data")}) + startLines("big.wav.stripped") +
                           completedAfter(c.positions))
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(readFile(dir / "big.wav.stripped"), c.data) << c.what;
  }
}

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

// A data chunk of 2^32 - 1 bytes is copied with a 64-bit count: the copy
// runs into the file size limit after four blocks, not after a wrapped size.
TEST(Faults, ADataChunkOfTheLargestSizeRunsIntoAFullDisk) {
  TempDir dir;
  writeSparse(dir / "huge.wav", 20 + 0xFFFFFFFFULL,
              {{0, "RIFF" + le32(0xFFFFFFFF) + "WAVE" + header("data", 0xFFFFFFFF)}});
  ToolRun run = runTool({"huge.wav"}, in(dir.path()).limitFileSize(100000));
  EXPECT_EQ(run.out, banner() + lines({waveFound, found("data")}) + startLines("huge.wav.stripped") +
                         "21" "32789" "65557" "98325" + lines({notWritten}));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(exists(dir / "huge.wav.stripped"));
}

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

TEST(Faults, ANameLongerThanPathMaxIsFoundAndStripped) {
  if (toolIsWindows()) GTEST_SKIP() << "the Windows file functions take paths of at most MAX_PATH bytes";
  TempDir dir;
  DeepDirectory deep(dir.path(), 25);
  ASSERT_GT(deep.relative().size(), static_cast<std::size_t>(PATH_MAX));
  deep.write("song.wav", riff(fmtChunk() + chunk("data", pattern(40000))));
  deep.write("song.wav.stripped", "earlier output");
  const std::string name = deep.relative() + "song.wav";
  ToolRun run = runTool({name}, in(dir.path()));
  EXPECT_EQ(run.out, banner() + walkLines + startLines(name + ".stripped") + completedAfter("45" "32813"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(deep.read("song.wav.stripped"), pattern(40000));
  // The walk through the directories also serves a pattern and a missing name.
  EXPECT_EQ(runTool({deep.relative() + "so?g.wav"}, in(dir.path())).out,
            banner() + lines({riffNotFound}));
  EXPECT_EQ(runTool({deep.relative() + "none.wav"}, in(dir.path())).out,
            banner() + lines({notFound(deep.relative() + "none.wav")}));

  // At the edge: a call takes a path of PATH_MAX - 1 bytes whole and no
  // longer, and the output's name is 9 bytes longer than the input's, so
  // either side or both may need the walk; an earlier output is replaced.
  ASSERT_EQ(mkdir((dir / "edge").c_str(), 0755), 0);
  DeepDirectory edge(dir / "edge", 20);
  const std::string& path = edge.relative();  // 20 parts of 201 bytes
  const std::size_t lastSlash = path.size() - 1;
  ASSERT_LT(lastSlash, static_cast<std::size_t>(PATH_MAX - 2));
  auto ofLength = [&](std::size_t length) { return path + std::string(length - path.size() - 4, 's') + ".wav"; };
  // Slashes put in after the first part move the last one to where the
  // first run is cut, and a second one stands right behind it there.
  const std::string split =
      path.substr(0, 201) + std::string(PATH_MAX - 2 - lastSlash, '/') + path.substr(201) + "/x.wav";
  ASSERT_EQ(split.substr(PATH_MAX - 3, 3), "d//");
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"output of PATH_MAX - 1", ofLength(PATH_MAX - 10)},
      {"output of PATH_MAX", ofLength(PATH_MAX - 9)},
      {"output of PATH_MAX + 1", ofLength(PATH_MAX - 8)},
      {"input of PATH_MAX - 1", ofLength(PATH_MAX - 1)},
      {"input of PATH_MAX", ofLength(PATH_MAX)},
      {"input of PATH_MAX + 1", ofLength(PATH_MAX + 1)},
      {"// where the path is cut", split},
  };
  for (const auto& c : cases) {
    const std::string leaf = c.name.substr(c.name.rfind('/') + 1);
    edge.write(leaf, riff(fmtChunk() + chunk("data", c.what)));
    edge.write(leaf + ".stripped", "earlier output");
    ToolRun edgeRun = runTool({c.name}, in(dir / "edge"));
    EXPECT_EQ(edgeRun.out, banner() + walkLines + startLines(c.name + ".stripped") + completedAfter("45")) << c.what;
    EXPECT_EQ(edgeRun.status, 0) << c.what;
    EXPECT_EQ(edge.read(leaf + ".stripped"), c.what) << c.what;
  }
}

}  // namespace
}  // namespace tamberlo::test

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
