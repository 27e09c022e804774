#pragma once

// Opens the input and walks its RIFF WAVE layout chunk by chunk, reporting
// each chunk header, up to the chunk whose identifier is "data".

#include <cstdint>
#include <optional>

#include "cli/console_out.h"
#include "platform/files.h"
#include "riff/source_file.h"

namespace tamberlo {

inline constexpr BytesView riffHeaderNotFoundLine = "* Error: RIFF header not found!";
inline constexpr BytesView illegalChunkSizeLine = "* Error: illegal chunk size!";
inline constexpr BytesView waveHeaderNotFoundLine = "* Error: WAVE header not found!";
inline constexpr BytesView dataChunkNotFoundLine = "* Error: data chunk not found!";
inline constexpr BytesView dataChunkNotReadLine = "* Error: data chunk could not be read!";
inline constexpr BytesView waveHeaderFoundLine = "WAVE header found!";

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
// data byte, and the data chunk's size; and the first format chunk passed
// on the way, for a caller that reports the sound format.
struct DataChunk {
  SourceFile source;
  std::uint32_t size;
  std::optional<ChunkPlace> format;
};

// Returns the data chunk, or nothing after it has written the line of the
// failure that ends the run.
std::optional<DataChunk> walkToDataChunk(FileSystem& files, ConsoleOut& console, BytesView name);

ChunkHeader readChunkHeader(SourceFile& source);

// True when size bytes from the read position end at or before the last
// byte of the file.
bool chunkFits(const SourceFile& source, std::uint32_t size);

}  // namespace tamberlo
