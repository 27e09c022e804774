#include "riff/chunk_walk.h"

#include <gtest/gtest.h>

#include "platform/memory/file_system.h"
#include "tests/collected_output.h"
#include "tests/expected_lines.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
using test::fmtChunk;
using test::found;
using test::lines;
using test::riff;

using Collected = test::CollectedOutput;

TEST(ChunkWalk, ReturnsTheSourceAtTheFirstDataByte) {
  MemoryFileSystem files;
  files.addFile("in.wav", riff(fmtChunk() + chunk("LIST", "abc") + chunk("data", "xyz")));
  Collected out;
  ConsoleOut console(out);
  std::optional<DataChunk> found = walkToDataChunk(files, console, "in.wav");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, 3U);
  EXPECT_EQ(found->source.readPosition(), 12U + 24 + 12 + 8 + 1);
}

// A file that fails or shrinks in the middle of the walk would deliver
// zero-filled headers: of size 0, read again for ever, or with a size cut to
// its low bytes that passes for a real one.
TEST(ChunkWalk, AHeaderCutShortByAFailingFileIsAnError) {
  const std::string data(100000, 'd');
  const std::string input = riff(fmtChunk() + chunk("data", data));
  for (std::uint64_t readable : {36U, 37U, 38U, 40U, 41U, 42U, 43U}) {
    MemoryFileSystem files;
    files.addFile("in.wav", input);
    files.faults.readableUpTo = readable;
    Collected out;
    ConsoleOut console(out);
    EXPECT_FALSE(walkToDataChunk(files, console, "in.wav")) << readable;
    EXPECT_EQ(out.bytes, lines({test::waveFound, found("fmt "), test::dataNotRead})) << readable;
  }
}

TEST(ChunkWalk, FieldsReadAcrossTheBufferEdge) {
  // Chunk headers that straddle the 8192-byte buffer are read whole.
  for (std::size_t filler : {8170U, 8171U, 8172U, 8173U, 8174U, 8175U, 8176U, 8177U}) {
    MemoryFileSystem files;
    files.addFile("in.wav", riff(chunk("fill", std::string(filler, 'f')) + chunk("data", "xyz")));
    Collected out;
    ConsoleOut console(out);
    std::optional<DataChunk> found = walkToDataChunk(files, console, "in.wav");
    ASSERT_TRUE(found) << filler;
    EXPECT_EQ(found->size, 3U);
  }
}

TEST(ChunkWalk, AnInputThatCannotBeOpenedHasNoRiffHeader) {
  MemoryFileSystem files;
  files.addFile("in.wav", riff(chunk("data", "")));
  files.faults.failOpenForReading = EACCES;
  Collected out;
  ConsoleOut console(out);
  EXPECT_FALSE(walkToDataChunk(files, console, "in.wav"));
  EXPECT_EQ(out.bytes, lines({test::riffNotFound}));
}

}  // namespace
}  // namespace tamberlo
