#include "riff/strip_file.h"

#include "riff/chunk_walk.h"
#include "riff/data_extraction.h"
#include "riff/data_stream.h"
#include "riff/entry_exists.h"

namespace tamberlo {

namespace {

// Nothing is opened before the existence test has passed.
WalkResult findDataChunk(FileSystem& files, BytesView name, StripEvents& events) {
  if (!entryExists(files, name)) return {std::nullopt, {FailureKind::notFound, {}}};
  WalkResult walked = walkToDataChunk(files, name, events);
  if (walked.chunk) {
    if (std::optional<Failure> refused = events.dataChunkMet(*walked.chunk)) return {std::nullopt, *refused};
  }
  return walked;
}

}  // namespace

std::optional<Failure> stripFile(FileSystem& files, BytesView name, BytesView outputName, StripEvents& events) {
  WalkResult walked = findDataChunk(files, name, events);
  if (!walked.chunk) return walked.failure;
  return extractDataChunk(files, outputName, std::move(*walked.chunk), events);
}

std::optional<Failure> streamFile(FileSystem& files, BytesView name, StandardOutput& out, StripEvents& events) {
  WalkResult walked = findDataChunk(files, name, events);
  if (!walked.chunk) return walked.failure;
  return streamDataChunk(std::move(*walked.chunk), out, events);
}

}  // namespace tamberlo
