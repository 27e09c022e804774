#include "riff/strip_file.h"

#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"
#include "riff/data_stream.h"
#include "riff/entry_exists.h"

namespace tamberlo {

namespace {

// The data chunk to copy; nothing, with why or with no failure at all,
// when there is none. Nothing is opened before the existence test has
// passed.
WalkResult findDataChunk(FileSystem& files, BytesView name, StripEvents& events, Verdict& verdict) {
  if (!entryExists(files, name)) return {std::nullopt, {FailureKind::notFound, {}}};
  WalkResult walked = walkToDataChunk(files, name, events);
  if (!walked.chunk) return walked;
  verdict = events.dataChunkMet(*walked.chunk);
  if (verdict.failure) return {std::nullopt, *verdict.failure};
  if (verdict.alreadyDone) return {};
  return walked;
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
  if (verdict.alreadyDone) return std::nullopt;
  if (!walked.chunk) return walked.failure;
  return streamDataChunk(std::move(*walked.chunk), out, events);
}

}  // namespace tamberlo
