#include "batch/wave_format.h"

namespace tamberlo::batch {

namespace {

std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
std::uint16_t high16(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }

}  // namespace

std::optional<WaveFormat> readWaveFormat(SourceFile& source, ChunkPlace place) {
  if (place.size < 16) return std::nullopt;
  const std::uint64_t back = source.offset();
  source.seek(place.offset);
  WaveFormat format;
  // In fields of four bytes: tag and channels, the sample rate, the byte
  // rate, block align and bits per sample; then, in the extensible form,
  // the extension's size and valid bits, the channel mask and the GUID.
  std::uint32_t first = littleEndian32(source.readField());
  format.formatTag = low16(first);
  format.channels = high16(first);
  format.sampleRate = littleEndian32(source.readField());
  source.readField();
  std::uint32_t fourth = littleEndian32(source.readField());
  format.blockAlign = low16(fourth);
  format.bitsPerSample = high16(fourth);
  if (format.formatTag == extensibleFormatTag && place.size >= 40) {
    source.readField();
    source.readField();
    std::array<std::uint8_t, 16> guid{};
    for (std::size_t i = 0; i < guid.size(); i += 4) {
      Field field = source.readField();
      for (std::size_t j = 0; j < 4; ++j) guid[i + j] = static_cast<std::uint8_t>(field[j]);
    }
    format.subFormat = guid;
  }
  source.seek(back);
  return format;
}

Bytes guidText(const std::array<std::uint8_t, 16>& guid) {
  // Data1 (4 bytes), Data2 and Data3 (2 each) little-endian; Data4 as stored.
  static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char digits[] = "0123456789abcdef";
  Bytes text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    std::uint8_t byte = guid[static_cast<std::size_t>(order[i])];
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

}  // namespace tamberlo::batch
