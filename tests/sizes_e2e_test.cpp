// Sizes at the limits of the 32-bit layout and positions beyond 2 GiB and
// 4 GiB, tried for real on the built tool in sparse files.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamberlo::test
