#pragma once

// The fields of a WAVE format chunk, and what a player needs of them to
// play the stripped data back: the raw sample format in ffmpeg's and
// aplay's names, the frames and the duration.

#include <array>
#include <cstdint>
#include <optional>

#include "riff/chunk_walk.h"

namespace tamberlo::batch {

// The extensible form's format tag, whose real format is its sub-format.
inline constexpr std::uint16_t extensibleFormatTag = 0xFFFE;

struct WaveFormat {
  std::uint32_t chunkSize = 0;
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t byteRate = 0;
  std::uint16_t blockAlign = 0;
  // Not in a WAVEFORMAT of 14 bytes.
  std::optional<std::uint16_t> bitsPerSample;
  // The extensible form's extension, when the chunk holds all of it.
  std::optional<std::uint16_t> validBits;
  std::optional<std::uint32_t> channelMask;
  // The sub-format GUID as it is stored.
  std::optional<std::array<std::uint8_t, 16>> subFormat;

  bool shortExtensible() const { return formatTag == extensibleFormatTag && !subFormat; }
};

// The format chunk's fields from its first bytes (the chunk is size bytes
// long; chunk holds up to 40 of them). Empty for one shorter than the 14
// bytes of a WAVEFORMAT. The extension is taken when the tag is the
// extensible one and both the chunk and its own size hold its 22 bytes.
std::optional<WaveFormat> parseWaveFormat(BytesView chunk, std::uint32_t size);

// Where the format and fact chunks stood, as the batch found them.
struct FormatFindings {
  std::optional<WaveFormat> format;  // the first format chunk's
  std::optional<std::uint32_t> factSamples;
  unsigned formatChunks = 0;
  bool formatAfterData = false;  // the first format chunk came after the data chunk
  bool formatTooShort = false;   // the first format chunk is shorter than 14 bytes
  bool formatNotRead = false;    // reading the first format chunk failed

  // Takes the chunk of this id with its data at place; the source is left
  // where it was, and nothing of the walk's reading changes.
  void take(BytesView id, SourceFile& source, ChunkPlace place, bool afterData);
  // Takes the chunks behind the data chunk, from end (its data's end) to the
  // end of the file or to a chunk whose size runs past it.
  void takeChunksAfter(SourceFile& source, std::uint64_t end);
};

// The data as a player takes it, from the format, the data size and the
// fact chunk's count. A reason is one of the words of the manual page,
// empty when the value it stands for is there.
struct Playback {
  std::optional<unsigned> containerBits;
  BytesView ffmpegFormat;
  BytesView aplayFormat;  // empty where aplay has no name for it
  BytesView rawReason;    // why there is no ffmpeg format
  std::optional<std::uint64_t> frames;
  std::optional<std::uint64_t> durationNanoseconds;
  BytesView lengthReason;  // why there are no frames, or no duration
  bool partialFrame = false;  // the data ends in bytes that make no whole frame
};

Playback playbackOf(const WaveFormat& format, std::optional<std::uint32_t> dataSize,
                    std::optional<std::uint32_t> factSamples);

// A GUID in its registry form, 8-4-4-4-12 hex digits in small letters, the
// first three groups stored least significant byte first.
Bytes guidText(const std::array<std::uint8_t, 16>& guid);

}  // namespace tamberlo::batch
