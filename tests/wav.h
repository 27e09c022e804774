#pragma once

// Builds RIFF WAVE files byte by byte, so that every fixture can be exactly
// as broken as a test needs it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlo::test {

inline std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline std::string le16(std::uint16_t value) { return le32(value).substr(0, 2); }

// A chunk: identifier, size, data and, for odd sizes, the pad byte.
inline std::string chunk(std::string_view id, std::string_view data, bool padded = true) {
  std::string bytes(id);
  bytes += le32(static_cast<std::uint32_t>(data.size()));
  bytes += data;
  if (padded && data.size() % 2 == 1) bytes += '\0';
  return bytes;
}

// A chunk header with any size, whatever follows it.
inline std::string header(std::string_view id, std::uint32_t size) {
  return std::string(id) + le32(size);
}

// The form header and the chunks; the form size is the true one unless given.
inline std::string riff(std::string_view chunks, std::optional<std::uint32_t> formSize = {}) {
  std::string bytes = "RIFF";
  bytes += le32(formSize ? *formSize : static_cast<std::uint32_t>(4 + chunks.size()));
  bytes += "WAVE";
  bytes += chunks;
  return bytes;
}

// 16-bit stereo PCM at 44100 Hz.
inline std::string fmtChunk() {
  std::string data = le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16);
  return chunk("fmt ", data);
}

// Data bytes that differ from block to block, so a misplaced block shows.
inline std::string pattern(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761U + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525U + 1013904223U;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace tamberlo::test
