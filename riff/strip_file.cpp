#include "riff/strip_file.h"

#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"
#include "riff/data_stream.h"
#include "riff/entry_exists.h"

namespace tamberlo {

namespace {

// The walk's data chunk as the events' verdict leaves it to copy; nothing,
// with why or with no failure at all, when there is none.
WalkResult verdictOn(WalkResult walked, StripEvents& events, Verdict& verdict) {
  if (!walked.chunk) return walked;
  verdict = events.dataChunkMet(*walked.chunk);
  if (verdict.failure) return {std::nullopt, *verdict.failure};
  if (verdict.alreadyDone) return {};
  return walked;
}

// The same from a name: nothing is opened before the existence test has
// passed.
WalkResult findDataChunk(FileSystem& files, BytesView name, StripEvents& events, Verdict& verdict) {
  if (!entryExists(files, name)) return {std::nullopt, {FailureKind::notFound, {}}};
  return verdictOn(walkToDataChunk(files, name, events), events, verdict);
}

std::optional<Failure> streamWalked(WalkResult walked, const Verdict& verdict, StandardOutput& out,
                                    StripEvents& events) {
  if (verdict.alreadyDone) return std::nullopt;
  if (!walked.chunk) return walked.failure;
  return streamDataChunk(std::move(*walked.chunk), out, events);
}

}  // namespace

std::optional<Failure> stripFile(FileSystem& files, BytesView name, BytesView outputName, StripEvents& events) {
  Verdict verdict;
  WalkResult walked = findDataChunk(files, name, events, verdict);
  if (verdict.alreadyDone) return std::nullopt;
  if (!walked.chunk) return walked.failure;
  return extractDataChunk(files, outputName, verdict.place, std::move(*walked.chunk), events);
}

std::optional<Failure> streamFile(FileSystem& files, BytesView name, StandardOutput& out, StripEvents& events) {
  Verdict verdict;
  WalkResult walked = findDataChunk(files, name, events, verdict);
  return streamWalked(std::move(walked), verdict, out, events);
}

std::optional<Failure> streamFile(std::unique_ptr<InputFile> input, StandardOutput& out, StripEvents& events) {
  Verdict verdict;
  WalkResult walked = verdictOn(walkToDataChunk(std::move(input), events), events, verdict);
  return streamWalked(std::move(walked), verdict, out, events);
}

}  // namespace tamberlo
