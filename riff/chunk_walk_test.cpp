#include "riff/chunk_walk.h"

#include <gtest/gtest.h>

#include "platform/memory/file_system.h"
#include "tests/recorded_events.h"
#include "tests/wav.h"

namespace tamberlo {
namespace {

using test::chunk;
using test::fmtChunk;
using test::riff;

using Told = std::vector<std::string>;

TEST(ChunkWalk, ReturnsTheSourceAtTheFirstDataByte) {
  MemoryFileSystem files;
  files.addFile("in.wav", riff(fmtChunk() + chunk("LIST", "abc") + chunk("data", "xyz")));
  test::RecordedEvents events;
  WalkResult walked = walkToDataChunk(files, "in.wav", events);
  ASSERT_TRUE(walked.chunk);
  EXPECT_EQ(walked.chunk->size, 3U);
  EXPECT_EQ(walked.chunk->source.readPosition(), 12U + 24 + 12 + 8 + 1);
  EXPECT_EQ(events.told, (Told{"WAVE", "chunk fmt ", "chunk LIST", "chunk data"}));
}

// Each chunk before the data chunk is placed once its size fits, with the
// source at its data: one whose size runs past the end, and the data chunk,
// are not.
TEST(ChunkWalk, PlacesEachChunkThatFitsBeforeTheData) {
  struct Places : test::RecordedEvents {
    void chunkPlaced(const Field& id, std::uint32_t size, SourceFile& source) override {
      told.push_back("placed " + std::string(view(id)) + " " + std::to_string(source.offset()) + " " +
                     std::to_string(size));
    }
  };
  MemoryFileSystem files;
  files.addFile("in.wav", riff(fmtChunk() + chunk("LIST", "abc") + chunk("data", "xyz")));
  files.addFile("cut.wav", riff(fmtChunk()) + test::header("LIST", 10));
  Places events;
  EXPECT_TRUE(walkToDataChunk(files, "in.wav", events).chunk);
  EXPECT_EQ(events.told, (Told{"WAVE", "chunk fmt ", "placed fmt  20 16", "chunk LIST", "placed LIST 44 3",
                               "chunk data"}));
  Places cut;
  EXPECT_FALSE(walkToDataChunk(files, "cut.wav", cut).chunk);
  EXPECT_EQ(cut.told, (Told{"WAVE", "chunk fmt ", "placed fmt  20 16", "chunk LIST"}));
}

// Each failure is a kind, with the system's reason where a call failed,
// and the events told up to it.
TEST(ChunkWalk, EachFailureIsAKindWithItsReason) {
  const struct {
    const char* what;
    std::string input;
    void (*fault)(MemoryFaults&);
    FailureKind kind;
    const char* call;
    int code;
    Told told;
  } cases[] = {
      {"cannot be opened", riff(chunk("data", "")), [](MemoryFaults& f) { f.failOpenForReading = EACCES; },
       FailureKind::riffHeaderNotFound, "openat", EACCES, {}},
      {"no RIFF", "RIFX" + riff(chunk("data", "")).substr(4), nullptr, FailureKind::riffHeaderNotFound, nullptr, 0, {}},
      {"form too long", riff("", 100), nullptr, FailureKind::illegalChunkSize, nullptr, 0, {}},
      {"no WAVE", "RIFF" + test::le32(4) + "AVI ", nullptr, FailureKind::waveHeaderNotFound, nullptr, 0, {}},
      {"chunk too long", riff(fmtChunk()) + test::header("data", 10), nullptr, FailureKind::illegalChunkSize, nullptr,
       0, {"WAVE", "chunk fmt ", "chunk data"}},
      {"no data chunk", riff(fmtChunk()), nullptr, FailureKind::dataChunkNotFound, nullptr, 0, {"WAVE", "chunk fmt "}},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.addFile("in.wav", c.input);
    if (c.fault) c.fault(files.faults);
    test::RecordedEvents events;
    WalkResult walked = walkToDataChunk(files, "in.wav", events);
    EXPECT_FALSE(walked.chunk) << c.what;
    EXPECT_EQ(walked.failure.kind, c.kind) << c.what;
    EXPECT_STREQ(walked.failure.reason.call, c.call) << c.what;
    EXPECT_EQ(walked.failure.reason.code, c.code) << c.what;
    EXPECT_EQ(events.told, c.told) << c.what;
  }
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
    files.faults.readError = EIO;
    test::RecordedEvents events;
    WalkResult walked = walkToDataChunk(files, "in.wav", events);
    EXPECT_FALSE(walked.chunk) << readable;
    EXPECT_EQ(walked.failure.kind, FailureKind::dataChunkNotRead) << readable;
    EXPECT_EQ(walked.failure.reason.code, EIO) << readable;
    EXPECT_EQ(events.told, (Told{"WAVE", "chunk fmt "})) << readable;
  }
}

TEST(ChunkWalk, FieldsReadAcrossTheBufferEdge) {
  // Chunk headers that straddle the end of a file's first read, or of a
  // whole buffer read after a chunk stepped over, are read whole.
  const std::size_t first = SourceFile::firstReadSize, whole = SourceFile::bufferSize;
  std::vector<std::string> layouts;
  for (std::size_t k = 0; k <= 8; ++k) {
    // The data header at first - k (the form's 12 bytes and the fill
    // chunk's header come before the fill).
    layouts.push_back(chunk("fill", std::string(first - k - 20, 'f')));
    // The fill stepped over past the first read, the buffer read anew at
    // the next chunk's header, whose data ends k bytes short of its end.
    const std::size_t more = first + 100;
    layouts.push_back(chunk("fill", std::string(more - 20, 'f')) + chunk("more", std::string(whole - k - 8, 'm')));
  }
  for (const std::string& layout : layouts) {
    MemoryFileSystem files;
    files.addFile("in.wav", riff(layout + chunk("data", "xyz")));
    test::RecordedEvents events;
    WalkResult walked = walkToDataChunk(files, "in.wav", events);
    ASSERT_TRUE(walked.chunk) << layout.size();
    EXPECT_EQ(walked.chunk->size, 3U);
  }
}

}  // namespace
}  // namespace tamberlo
