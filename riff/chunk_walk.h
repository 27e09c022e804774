#pragma once

// Opens the input and walks its RIFF WAVE layout chunk by chunk, telling
// each chunk header, up to the chunk whose identifier is "data".

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "riff/failure.h"
#include "riff/source_file.h"
#include "riff/strip_events.h"

namespace tamberlo {

struct ChunkHeader {
  Field id{};
  std::uint32_t size = 0;
};

// Where a chunk's data lies in the file.
struct ChunkPlace {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// What the walk hands on: the input, positioned at the data chunk's first
// data byte, and the data chunk's size.
struct DataChunk {
  SourceFile source;
  std::uint32_t size;
};

struct WalkResult {
  std::optional<DataChunk> chunk;  // set when the walk met the data chunk
  Failure failure;                 // otherwise, why it stopped
};

WalkResult walkToDataChunk(FileSystem& files, BytesView name, StripEvents& events);
// The same for a file opened already, as standard input is. A stream's
// sizes are tested as its bytes come: before its end is read, every size
// fits, and a chunk passed over that ends past the end is found there.
WalkResult walkToDataChunk(std::unique_ptr<InputFile> input, StripEvents& events);

ChunkHeader readChunkHeader(SourceFile& source);

// True when size bytes from the read position end at or before the last
// byte of the file (of a stream, as far as its length is known).
bool chunkFits(const SourceFile& source, std::uint32_t size);

}  // namespace tamberlo
