#pragma once

// The fields of a WAVE format chunk that a player needs to play the
// stripped data back.

#include <array>
#include <cstdint>
#include <optional>

#include "riff/chunk_walk.h"

namespace tamberlo::batch {

// The extensible form's format tag, whose real format is its sub-format.
inline constexpr std::uint16_t extensibleFormatTag = 0xFFFE;

struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  // The sub-format GUID as it is stored, for the extensible form.
  std::optional<std::array<std::uint8_t, 16>> subFormat;
};

// Reads the format chunk at place; the source is left where it was. Empty
// for a chunk too short to hold the 16 bytes of the common fields. The
// sub-format is there when the tag is the extensible one and the chunk holds
// the 40 bytes of that form.
std::optional<WaveFormat> readWaveFormat(SourceFile& source, ChunkPlace place);

// A GUID in its registry form, 8-4-4-4-12 hex digits in small letters, the
// first three groups stored least significant byte first.
Bytes guidText(const std::array<std::uint8_t, 16>& guid);

}  // namespace tamberlo::batch
