#include "batch/wave_format.h"

#include <algorithm>

namespace tamberlo::batch {

namespace {

std::uint16_t at16(BytesView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t at32(BytesView bytes, std::size_t at) {
  return at16(bytes, at) | std::uint32_t{at16(bytes, at + 2)} << 16;
}

// size bytes at offset, read beside the walk: straight from the file, so
// that neither the walk's buffer nor its test for a failed read is touched.
bool readAt(SourceFile& source, std::uint64_t offset, char* into, std::size_t size) {
  const std::uint64_t back = source.offset();
  source.seek(offset);
  bool read = source.readTo(into, size);
  source.seek(back);
  return read;
}

// The sample codings that have a raw form, by their format tags; the IBM
// tags are those some converters write for the same two companding laws.
enum class Coding { pcm, ieeeFloat, aLaw, muLaw, other };

Coding codingOfTag(std::uint32_t tag) {
  switch (tag) {
    case 0x0001: return Coding::pcm;
    case 0x0003: return Coding::ieeeFloat;
    case 0x0006:
    case 0x0102: return Coding::aLaw;
    case 0x0007:
    case 0x0101: return Coding::muLaw;
    default: return Coding::other;
  }
}

// A sub-format that stands for a format tag is that tag in the first four
// bytes of a GUID whose other twelve are these.
constexpr std::uint8_t tagGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

Coding codingOf(const WaveFormat& format) {
  if (format.formatTag != extensibleFormatTag) return codingOfTag(format.formatTag);
  if (!format.subFormat) return Coding::other;
  const std::array<std::uint8_t, 16>& guid = *format.subFormat;
  for (std::size_t i = 0; i < 12; ++i) {
    if (guid[4 + i] != tagGuidTail[i]) return Coding::other;
  }
  return codingOfTag(guid[0] | guid[1] << 8 | std::uint32_t{guid[2]} << 16 | std::uint32_t{guid[3]} << 24);
}

struct RawName {
  Coding coding;
  unsigned containerBytes;
  BytesView ffmpeg;
  BytesView aplay;
};

// The raw formats by the container a sample takes in the data, as ffmpeg's
// -f and aplay's -f name them; ffmpeg reads no raw 64-bit integers. A sample of
// fewer valid bits stands in the container's high bits, the low ones 0, as
// WAVE stores it: 24 bits in 4 bytes is s32le, not ALSA's S24_LE, which
// holds the sample in the low three bytes.
constexpr RawName rawNames[] = {
    {Coding::pcm, 1, "u8", "U8"},
    {Coding::pcm, 2, "s16le", "S16_LE"},
    {Coding::pcm, 3, "s24le", "S24_3LE"},
    {Coding::pcm, 4, "s32le", "S32_LE"},
    {Coding::ieeeFloat, 4, "f32le", "FLOAT_LE"},
    {Coding::ieeeFloat, 8, "f64le", "FLOAT64_LE"},
    {Coding::aLaw, 1, "alaw", "A_LAW"},
    {Coding::muLaw, 1, "mulaw", "MU_LAW"},
};

}  // namespace

std::optional<WaveFormat> parseWaveFormat(BytesView chunk, std::uint32_t size) {
  if (size < 14 || chunk.size() < 14) return std::nullopt;
  WaveFormat format;
  format.chunkSize = size;
  format.formatTag = at16(chunk, 0);
  format.channels = at16(chunk, 2);
  format.sampleRate = at32(chunk, 4);
  format.byteRate = at32(chunk, 8);
  format.blockAlign = at16(chunk, 12);
  if (chunk.size() >= 16) format.bitsPerSample = at16(chunk, 14);
  if (format.formatTag == extensibleFormatTag && chunk.size() >= 40 && at16(chunk, 16) >= 22) {
    format.validBits = at16(chunk, 18);
    format.channelMask = at32(chunk, 20);
    std::array<std::uint8_t, 16> guid{};
    for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(chunk[24 + i]);
    format.subFormat = guid;
  }
  return format;
}

void FormatFindings::take(BytesView id, SourceFile& source, ChunkPlace place, bool afterData) {
  if (id == "fmt ") {
    if (++formatChunks > 1) return;
    formatAfterData = afterData;
    if (place.size < 14) {
      formatTooShort = true;
      return;
    }
    char bytes[40];
    const std::size_t wanted = place.size < sizeof bytes ? place.size : sizeof bytes;
    if (!readAt(source, place.offset, bytes, wanted)) {
      formatNotRead = true;
      return;
    }
    format = parseWaveFormat(BytesView(bytes, wanted), place.size);
  } else if (id == "fact" && !factSamples && place.size >= 4) {
    char bytes[4];
    if (readAt(source, place.offset, bytes, sizeof bytes)) factSamples = at32(BytesView(bytes, sizeof bytes), 0);
  }
}

void FormatFindings::takeChunksAfter(SourceFile& source, std::uint64_t end) {
  for (std::uint64_t at = end; at + 8 <= source.length();) {
    char header[8];
    if (!readAt(source, at, header, sizeof header)) return;
    const std::uint32_t size = at32(BytesView(header, sizeof header), 4);
    if (at + 8 + size > source.length()) return;
    take(BytesView(header, 4), source, ChunkPlace{at + 8, size}, true);
    at += 8 + std::uint64_t{size} + (size & 1U);
  }
}

Playback playbackOf(const WaveFormat& format, std::optional<std::uint32_t> dataSize,
                    std::optional<std::uint32_t> factSamples) {
  Playback playback;
  const Coding coding = codingOf(format);
  if (coding == Coding::other) {
    // A coded form: its blocks are no frames, and only the fact chunk counts them.
    playback.rawReason = format.shortExtensible()            ? "short_extensible"
                         : format.formatTag == extensibleFormatTag ? "coded_sub_format"
                                                                  : "coded";
    playback.frames = factSamples;
    if (!factSamples) playback.lengthReason = "no_fact_chunk";
  } else {
    const unsigned containerBytes = format.channels != 0 ? format.blockAlign / format.channels : 0;
    const unsigned bits = std::max(format.bitsPerSample.value_or(0), format.validBits.value_or(0));
    if (format.channels == 0) playback.rawReason = "no_channels";
    else if (format.blockAlign == 0) playback.rawReason = "block_align_0";
    else if (format.blockAlign % format.channels != 0 || bits > 8 * containerBytes) playback.rawReason = "block_align_misfit";
    if (!playback.rawReason.empty()) {
      playback.lengthReason = playback.rawReason;
      return playback;
    }
    playback.containerBits = 8 * containerBytes;
    playback.rawReason = "no_raw_format";
    for (const RawName& name : rawNames) {
      if (name.coding == coding && name.containerBytes == containerBytes) {
        playback.ffmpegFormat = name.ffmpeg;
        playback.aplayFormat = name.aplay;
        playback.rawReason = "";
      }
    }
    if (dataSize) {
      playback.frames = *dataSize / format.blockAlign;
      playback.partialFrame = *dataSize % format.blockAlign != 0;
    } else {
      playback.lengthReason = "no_data_chunk";
    }
  }
  if (playback.frames) {
    if (format.sampleRate == 0) playback.lengthReason = "sample_rate_0";
    else playback.durationNanoseconds = (*playback.frames * 1000000000U + format.sampleRate / 2) / format.sampleRate;
  }
  return playback;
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
