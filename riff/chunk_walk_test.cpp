#include "riff/chunk_walk.h"

#include <gtest/gtest.h>

#include "platform/files_memory.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
using test::fmtChunk;
using test::riff;

class Collected : public StandardOutput {
 public:
  std::string bytes;
  std::size_t write(const char* data, std::size_t count) override {
    bytes.append(data, count);
    return count;
  }
};

TEST(ChunkWalk, HandsOverTheSourceAtTheFirstDataByte) {
  MemoryFileSystem files;
  files.addFile("in.wav", riff(fmtChunk() + chunk("LIST", "abc") + chunk("data", "xyz")));
  Collected out;
  ConsoleOut console(out);
  std::optional<DataChunk> found = walkToDataChunk(files, console, "in.wav");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, 3U);
  EXPECT_EQ(found->source.readPosition(), 12U + 24 + 12 + 8 + 1);
}

// A file that fails to read in the middle of the walk delivers zero-filled
// headers of size 0 that fit; the walk must end, not step by 0 for ever.
TEST(ChunkWalk, AReadFailureInTheChunkLoopEndsTheWalk) {
  MemoryFileSystem files;
  files.addFile("in.wav", riff(fmtChunk() + chunk("LIST", std::string(100, 'x'))));
  files.faults.readableUpTo = 12 + 24;
  Collected out;
  ConsoleOut console(out);
  EXPECT_FALSE(walkToDataChunk(files, console, "in.wav"));
  EXPECT_EQ(out.bytes, "WAVE header found!\r\nFound chunk: [fmt ]\r\n* Error: data chunk not found!\r\n");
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
  files.faults.failOpenForReading = true;
  Collected out;
  ConsoleOut console(out);
  EXPECT_FALSE(walkToDataChunk(files, console, "in.wav"));
  EXPECT_EQ(out.bytes, "* Error: RIFF header not found!\r\n");
}

}  // namespace
}  // namespace tamberlo
