#include "riff/data_extraction.h"

#include "riff/copy_loop.h"

namespace tamberlo {

namespace {

// Everything the copy needs is had before an earlier output is deleted, so
// that a run that cannot write its output leaves the earlier one as it was.
// A directory at the output name is never replaced, and neither is the
// input itself: that is the tool's policy, since the system would let the
// rename at the end replace a link to the input. Anything else is deleted
// now or not at all. Now, and never later: by the end, the name may hold
// another run's finished output. An entry that stays (another user's in a
// sticky directory, a mount point) is not the tool's to write. A name
// refused here is refused before any call, with the error the system would
// give for a directory, and a kind of its own for the input.
std::optional<Failure> startOutput(Output& stripped) {
  EntryKind kind = stripped.entryKind();
  if (kind == EntryKind::directory) {
    return Failure{FailureKind::notCreated, stripped.directoryAtTheName()};
  }
  if (kind == EntryKind::other && stripped.leadsToInput()) return Failure{FailureKind::outputLeadsToInput, {}};
  if (!stripped.start(kind == EntryKind::other)) return Failure{FailureKind::notCreated, stripped.lastError()};
  return std::nullopt;
}

class OutputSink final : public BlockSink {
 public:
  explicit OutputSink(Output& output) : output_(output) {}
  CopyResult put(SourceFile& source, std::size_t count, char* block) override {
    return source.copyTo(output_, count, block);
  }

 private:
  Output& output_;
};

// The output, failed, has taken its file away with it, if it made one; the
// output name is not touched, whoever may have put something there since.
Failure failed(FailureKind kind, const Output& stripped) { return {kind, stripped.lastError()}; }

}  // namespace

std::optional<Failure> extractDataChunk(FileSystem& files, BytesView outputName, const OutputPlace& place,
                                        DataChunk chunk, StripEvents& events) {
  Output stripped = place.directory ? files.prepareOutputIn(*place.directory, place.name, chunk.source.identity())
                                    : files.prepareOutput(outputName, chunk.source.identity());
  const std::optional<Failure> refused = startOutput(stripped);
  events.outputNamed(outputName);
  if (refused) return refused;
  events.copyStarted();

  OutputSink sink(stripped);
  switch (copyData(chunk.source, chunk.size, sink, events)) {
    case CopyResult::copied: break;
    case CopyResult::shortRead: return failed(FailureKind::dataChunkNotRead, stripped);
    case CopyResult::writeFailed: return failed(FailureKind::notWritten, stripped);
  }
  // Completion promises that every byte is in the file under the output
  // name, so the close and the naming come before it.
  if (!stripped.finish()) return failed(FailureKind::notWritten, stripped);
  events.completed();
  return std::nullopt;
}

}  // namespace tamberlo
