#include "riff/chunk_walk.h"

namespace tamberlo {

ChunkHeader readChunkHeader(SourceFile& source) {
  ChunkHeader header;
  header.id = source.readField();
  header.size = littleEndian32(source.readField());
  return header;
}

bool chunkFits(const SourceFile& source, std::uint32_t size) {
  // 64-bit, so that a size near 2^32 cannot wrap around into a fit.
  return source.offset() + std::uint64_t{size} <= source.length();
}

namespace {

// A writer that cannot seek back (a pipe) leaves the data size at 0 and the
// form size at what the headers alone take, or at 0, with the audio behind
// them to the end of the file. An empty data chunk is taken as that when
// bytes follow its header and some of them lie past the form's declared end:
// the length of that audio is nowhere recorded, so an empty output would
// silently lose it. Chunks behind an empty data chunk that the form size
// counts, and chunks the walk read past a short form, are no sign of it.
bool streamedPastTheForm(SourceFile& source, std::uint64_t formEnd) {
  return source.reaches(source.offset() + 1) && source.reaches(formEnd + 1);
}

WalkResult fail(FailureKind kind, SystemError reason = {}) { return {std::nullopt, {kind, reason}}; }

}  // namespace

WalkResult walkToDataChunk(FileSystem& files, BytesView name, StripEvents& events) {
  std::unique_ptr<InputFile> opened = files.openForReading(name);
  if (!opened) return fail(FailureKind::riffHeaderNotFound, files.lastError());
  return walkToDataChunk(std::move(opened), events);
}

WalkResult walkToDataChunk(std::unique_ptr<InputFile> input, StripEvents& events) {
  SourceFile source(std::move(input));

  // The order of the three tests is part of the contract: a file with a bad
  // size and a bad form type is reported for its size.
  if (view(source.readField()) != "RIFF") return fail(FailureKind::riffHeaderNotFound);
  const std::uint32_t formSize = littleEndian32(source.readField());
  if (!chunkFits(source, formSize)) return fail(FailureKind::illegalChunkSize);
  const std::uint64_t formEnd = 8 + std::uint64_t{formSize};
  if (view(source.readField()) != "WAVE") return fail(FailureKind::waveHeaderNotFound);
  events.waveHeaderFound();

  // The form size bounds the file from below only: the walk goes on for as
  // long as the file has bytes, past the form's declared end.
  // Where the last chunk passed over ends: a stream's length, and so
  // whether the chunk fitted, is known only once its end has been read.
  std::uint64_t passedEnd = 0;
  while (source.reaches(source.offset() + 1)) {
    ChunkHeader header = readChunkHeader(source);
    // Zero bytes stand in only for bytes the file does not have. A header cut
    // short by a failing or shrinking file would pass off a wrong size, or a
    // size of 0 read again and again for ever.
    if (source.readFailed()) return fail(FailureKind::dataChunkNotRead, source.lastError());
    events.chunkFound(header.id);
    if (!chunkFits(source, header.size)) return fail(FailureKind::illegalChunkSize);
    if (view(header.id) == "data") {
      if (header.size == 0 && streamedPastTheForm(source, formEnd)) return fail(FailureKind::illegalChunkSize);
      return {DataChunk{std::move(source), header.size}, {}};
    }
    events.chunkPlaced(header.id, header.size, source);
    // Odd-sized data is followed by a pad byte that no size counts.
    passedEnd = source.offset() + header.size;
    source.seek(passedEnd + (header.size & 1U));
  }
  if (passedEnd > source.length()) return fail(FailureKind::illegalChunkSize);
  return fail(FailureKind::dataChunkNotFound);
}

}  // namespace tamberlo
