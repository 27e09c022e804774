/*
 * Sends the data chunk to a stream by giving copyData a sink that fills the block from the source,
 * then empties it into the stream. A short read is reported with the source's error and a failed
 * write with the stream's, and completed is told only after the last block.
 */
#include "riff/data_stream.h"

#include "riff/copy_loop.h"

namespace tamberlo {

namespace {

class StreamSink final : public BlockSink {
 public:
  explicit StreamSink(StandardOutput& out) : out_(out) {}

  // A block is written only once it has been read whole: a stream cannot
  // take bytes back.
  CopyResult put(SourceFile& source, std::size_t count, char* block) override {
    if (!source.readTo(block, count)) return CopyResult::shortRead;
    for (const char* data = block; count > 0;) {
      // The stream may take part of a block: of 32768 bytes, 20000 taken leave 12768 for the next
      // turn.
      std::size_t taken = out_.write(data, count);
      if (taken == 0) return CopyResult::writeFailed;
      data += taken;
      count -= taken;
    }
    return CopyResult::copied;
  }

 private:
  StandardOutput& out_;
};

}  // namespace

std::optional<Failure> streamDataChunk(DataChunk chunk, StandardOutput& out, StripEvents& events) {
  StreamSink sink(out);
  switch (copyData(chunk.source, chunk.size, sink, events)) {
    case CopyResult::copied: break;
    case CopyResult::shortRead: return Failure{FailureKind::dataChunkNotRead, chunk.source.lastError()};
    case CopyResult::writeFailed: return Failure{FailureKind::notWritten, out.lastError()};
  }
  events.completed();
  return std::nullopt;
}

}  // namespace tamberlo
