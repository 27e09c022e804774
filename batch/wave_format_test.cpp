/*
 * Builds WAVE format chunks as byte strings and checks how they are parsed, named for a player and
 * timed. The table tests send each row through one helper that parses the chunk and then works out
 * its playback, so a row covers both steps at once. The chunk-finding test instead lays out small
 * files in memory, and the offsets it passes are worked out by hand from those layouts. A change
 * to a layout therefore means counting its offsets again. The tests share no state.
 */
#include "batch/wave_format.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memory/file_system.h"
#include "tests/wav.h"

namespace tamberlo::batch {
namespace {

using test::le16;
using test::le32;

// The common fields, then whatever follows them.
std::string fields(std::uint16_t tag, std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits) {
  // Sixteen bytes in the order parseWaveFormat reads them. The rate is fixed at 8000, so a frame
  // lasts 125000 ns, and rows that need another rate spell out their bytes themselves.
  return le16(tag) + le16(channels) + le32(8000) + le32(8000U * blockAlign) + le16(blockAlign) + le16(bits);
}

// The extensible form with the sub-format of the tag given.
std::string extensible(std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits, std::uint16_t valid,
                       std::uint32_t subTag, std::uint32_t mask = 4) {
  // The 16 common bytes, the extension size 22, then 2 + 4 + 16 bytes make the 40 that
  // parseWaveFormat asks for. The GUID's tail needs its length of 12 given, since it begins with a
  // zero byte that would otherwise end the string at once.
  return fields(extensibleFormatTag, channels, blockAlign, bits) + le16(22) + le16(valid) + le32(mask) + le32(subTag) +
         std::string("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
}

// Parses the chunk as if the file held exactly these bytes, then asks for its playback. The
// defaults suit tests that look only at the raw names: some data, and no fact count.
Playback playbackOfChunk(const std::string& chunk, std::optional<std::uint32_t> dataSize = 4800,
                         std::optional<std::uint32_t> fact = {}) {
  std::optional<WaveFormat> format = parseWaveFormat(chunk, static_cast<std::uint32_t>(chunk.size()));
  EXPECT_TRUE(format);
  // EXPECT_TRUE doesn't stop the test, so an empty format must not be dereferenced here; the row
  // then fails on its values and the later rows still run.
  return format ? playbackOf(*format, dataSize, fact) : Playback{};
}

// Every tag and sub-format with a raw form, in each container, under both
// names; the containers a raw format has no name for; the coded forms.
TEST(WaveFormat, NamesTheRawFormatOfEachTagSubFormatAndContainer) {
  // The container comes from blockAlign / channels, not from the bits: 24-bit stereo with a block
  // of 8 has 4 bytes a sample, hence s32le and 32. The larger of the bits and the valid bits only
  // has to fit in it.
  const struct {
    const char* what;
    std::string chunk;
    BytesView ffmpeg, aplay, reason;
    // Empty for coded forms and for a block align that is refused, since playbackOf sets it only
    // after those checks. It is set for no_raw_format, where the container is known but has no
    // name.
    std::optional<unsigned> container;
  } cases[] = {
      {"PCM 8", fields(1, 1, 1, 8), "u8", "U8", "", 8},
      {"PCM 16 stereo", fields(1, 2, 4, 16), "s16le", "S16_LE", "", 16},
      {"PCM 24", fields(1, 2, 6, 24), "s24le", "S24_3LE", "", 24},
      {"PCM 32", fields(1, 2, 8, 32), "s32le", "S32_LE", "", 32},
      {"PCM 24 in 4 bytes", fields(1, 2, 8, 24), "s32le", "S32_LE", "", 32},
      {"PCM 5 in 1 byte", fields(1, 1, 1, 5), "u8", "U8", "", 8},
      {"PCM 64", fields(1, 1, 8, 64), "", "", "no_raw_format", 64},
      {"PCM in 5 bytes", fields(1, 1, 5, 40), "", "", "no_raw_format", 40},
      {"float 32", fields(3, 1, 4, 32), "f32le", "FLOAT_LE", "", 32},
      {"float 64", fields(3, 2, 16, 64), "f64le", "FLOAT64_LE", "", 64},
      {"float 16", fields(3, 1, 2, 16), "", "", "no_raw_format", 16},
      {"A-law", fields(6, 1, 1, 8), "alaw", "A_LAW", "", 8},
      {"mu-law", fields(7, 2, 2, 8), "mulaw", "MU_LAW", "", 8},
      {"IBM A-law", fields(0x102, 1, 1, 8), "alaw", "A_LAW", "", 8},
      {"IBM mu-law", fields(0x101, 1, 1, 8), "mulaw", "MU_LAW", "", 8},
      {"A-law in 2 bytes", fields(6, 1, 2, 16), "", "", "no_raw_format", 16},
      {"extensible PCM 24 in 32", extensible(2, 8, 32, 24, 1), "s32le", "S32_LE", "", 32},
      {"extensible 0 bits, 32 valid", extensible(2, 8, 0, 32, 1), "s32le", "S32_LE", "", 32},
      {"extensible 20 in 24", extensible(2, 6, 24, 20, 1), "s24le", "S24_3LE", "", 24},
      {"extensible 12 in 16", extensible(1, 2, 16, 12, 1), "s16le", "S16_LE", "", 16},
      {"extensible 8", extensible(1, 1, 8, 8, 1), "u8", "U8", "", 8},
      {"extensible float", extensible(6, 24, 32, 32, 3, 0x3F), "f32le", "FLOAT_LE", "", 32},
      {"extensible float 64", extensible(1, 8, 64, 64, 3), "f64le", "FLOAT64_LE", "", 64},
      {"extensible A-law", extensible(1, 1, 8, 8, 6), "alaw", "A_LAW", "", 8},
      {"extensible mu-law", extensible(1, 1, 8, 8, 7), "mulaw", "MU_LAW", "", 8},
      {"extensible IBM mu-law", extensible(1, 1, 8, 8, 0x101), "mulaw", "MU_LAW", "", 8},
      {"WAVEFORMAT of 14 bytes", fields(1, 2, 4, 0).substr(0, 14), "s16le", "S16_LE", "", 16},
      {"MS ADPCM", fields(2, 1, 256, 4) + le16(0), "", "", "coded", {}},
      {"IMA ADPCM", fields(0x11, 1, 256, 4) + le16(2) + le16(505), "", "", "coded", {}},
      {"MPEG layer 3", fields(0x55, 2, 1, 0) + le16(0), "", "", "coded", {}},
      {"GSM 6.10", fields(0x31, 1, 65, 0) + le16(2) + le16(320), "", "", "coded", {}},
      {"extensible ADPCM", extensible(1, 256, 4, 4, 2), "", "", "coded_sub_format", {}},
      {"extensible, another GUID", extensible(1, 2, 16, 16, 1) .substr(0, 28) + std::string(12, '\x5a'), "", "",
       "coded_sub_format", {}},
      {"extensible cut short", fields(extensibleFormatTag, 1, 2, 16) + le16(0), "", "", "short_extensible", {}},
      {"extensible with a short extension size", extensible(1, 2, 16, 16, 1).replace(16, 2, le16(10)), "", "",
       "short_extensible", {}},
      {"no channels", fields(1, 0, 2, 16), "", "", "no_channels", {}},
      {"block align 0", fields(1, 2, 0, 16), "", "", "block_align_0", {}},
      {"block align not whole channels", fields(1, 2, 3, 8), "", "", "block_align_misfit", {}},
      {"more bits than the container", fields(1, 1, 2, 24), "", "", "block_align_misfit", {}},
      {"more valid bits than the container", extensible(1, 2, 16, 24, 1), "", "", "block_align_misfit", {}},
  };
  for (const auto& c : cases) {
    Playback playback = playbackOfChunk(c.chunk);
    EXPECT_EQ(playback.ffmpegFormat, c.ffmpeg) << c.what;
    EXPECT_EQ(playback.aplayFormat, c.aplay) << c.what;
    EXPECT_EQ(playback.rawReason, c.reason) << c.what;
    EXPECT_EQ(playback.containerBits, c.container) << c.what;
  }
}

// Frames follow from the block align for the raw forms and from the fact
// chunk for the coded ones; the duration from the frames and the rate.
TEST(WaveFormat, CountsTheFramesAndTheDuration) {
  // Frames are dataSize / blockAlign, and the duration is rounded to the nearest nanosecond. At
  // rate 3, one frame gives (1000000000 + 1) / 3 = 333333333 and two give (2000000000 + 1) / 3 =
  // 666666667. The largest data size in one-byte frames, times 1000000000, is about 4.3e18 and
  // still fits in 64 bits.
  const struct {
    const char* what;
    std::string chunk;
    std::optional<std::uint32_t> dataSize, fact;
    std::optional<std::uint64_t> frames, nanoseconds;
    // The expected lengthReason, not rawReason. At rate 0 it is set although the frames are known,
    // because only the duration is missing.
    BytesView reason;
    bool partial;
  } cases[] = {
      {"PCM", fields(1, 2, 4, 16), 32000, {}, 8000, 1000000000, "", false},
      {"PCM, the fact chunk aside", fields(1, 2, 4, 16), 400, 7, 100, 12500000, "", false},
      {"24 in 4, 1024 bytes", extensible(2, 8, 32, 24, 1), 1024, {}, 128, 16000000, "", false},
      {"a partial frame", fields(1, 2, 4, 16), 4003, {}, 1000, 125000000, "", true},
      {"a third of a nanosecond", le16(1) + le16(1) + le32(3) + le32(3) + le16(1) + le16(8), 1, {}, 1, 333333333, "",
       false},
      {"two thirds round up", le16(1) + le16(1) + le32(3) + le32(3) + le16(1) + le16(8), 2, {}, 2, 666666667, "",
       false},
      {"the largest data", fields(1, 1, 1, 8), 0xFFFFFFFF, {}, 0xFFFFFFFFULL, 536870911875000ULL, "", false},
      {"ADPCM with its fact", fields(0x11, 1, 256, 4), 512, 1010, 1010, 126250000, "", false},
      {"ADPCM without", fields(0x11, 1, 256, 4), 512, {}, {}, {}, "no_fact_chunk", false},
      {"block align 0", fields(1, 2, 0, 16), 400, 100, {}, {}, "block_align_0", false},
      {"block align that does not fit", fields(1, 2, 3, 8), 400, {}, {}, {}, "block_align_misfit", false},
      {"no data chunk met", fields(1, 2, 4, 16), {}, {}, {}, {}, "no_data_chunk", false},
      {"rate 0", le16(1) + le16(1) + le32(0) + le32(0) + le16(1) + le16(8), 10, {}, 10, {}, "sample_rate_0", false},
  };
  for (const auto& c : cases) {
    Playback playback = playbackOfChunk(c.chunk, c.dataSize, c.fact);
    // Optionals are compared whole, so a row with {} fails if a count turns up where none can be
    // known.
    EXPECT_EQ(playback.frames, c.frames) << c.what;
    EXPECT_EQ(playback.durationNanoseconds, c.nanoseconds) << c.what;
    EXPECT_EQ(playback.lengthReason, c.reason) << c.what;
    EXPECT_EQ(playback.partialFrame, c.partial) << c.what;
  }
}

TEST(WaveFormat, ReadsTheFieldsOfEachForm) {
  // One byte short of the smallest form, so nothing is parsed.
  EXPECT_FALSE(parseWaveFormat(fields(1, 1, 1, 8).substr(0, 13), 13));
  std::optional<WaveFormat> waveformat = parseWaveFormat(fields(1, 2, 4, 16).substr(0, 14), 14);
  ASSERT_TRUE(waveformat);
  EXPECT_EQ(waveformat->byteRate, 32000U);
  // The chunk ends before the bits field, which stays empty rather than 0.
  EXPECT_FALSE(waveformat->bitsPerSample);
  std::optional<WaveFormat> full = parseWaveFormat(extensible(6, 24, 32, 24, 3, 0x3F), 40);
  ASSERT_TRUE(full && full->subFormat);
  EXPECT_EQ(full->bitsPerSample, 32U);
  EXPECT_EQ(full->validBits, 24U);
  EXPECT_EQ(full->channelMask, 0x3FU);
  // The tag 3 is stored as 03 00 00 00 and printed as 00000003; the bytes from 80 00 on are
  // printed in stored order.
  EXPECT_EQ(guidText(*full->subFormat), "00000003-0000-0010-8000-00aa00389b71");
  EXPECT_FALSE(full->shortExtensible());
  // The extension is the extensible form's only.
  std::optional<WaveFormat> pcm = parseWaveFormat(fields(1, 1, 2, 16) + le16(22) + std::string(22, '\x01'), 40);
  ASSERT_TRUE(pcm);
  // The chunk has 40 bytes and an extension size of 22, so only its tag, 1, keeps the extension
  // from being read.
  EXPECT_FALSE(pcm->validBits || pcm->channelMask || pcm->subFormat);
}

// The format and fact chunks as the batch takes them, read beside the
// walk: the source's position, its buffer and its failed-read test stay.
TEST(WaveFormat, FindsTheFormatAndFactChunksWhereverTheyStand) {
  using test::chunk;
  const std::string pcm = fields(1, 1, 2, 16);
  MemoryFileSystem files;
  // 12 + the data chunk of 3 bytes and its pad byte.
  files.addFile("after.wav", test::riff(chunk("data", "abc") + chunk("LIST", "xy") + chunk("fact", le32(9)) +
                                        chunk("fmt ", pcm) + chunk("fmt ", fields(3, 1, 4, 32)) +
                                        test::header("junk", 100)));
  SourceFile source(files.openForReading("after.wav"));
  // A position other than the start of the file, so that the check below can tell a restored
  // offset from one left by the reads.
  source.seek(20);
  FormatFindings found;
  // The data chunk ends at 12 + 8 + 3 + 1 = 24. From there the headers stand at 24, 34, 46, 70 and
  // 94, and the last claims 100 bytes that the file doesn't have, which ends the search.
  found.takeChunksAfter(source, 24);
  EXPECT_EQ(source.offset(), 20U);
  EXPECT_FALSE(source.readFailed());
  ASSERT_TRUE(found.format);
  EXPECT_EQ(found.format->formatTag, 1U);
  EXPECT_TRUE(found.formatAfterData);
  // The second format chunk is counted, but its float tag doesn't replace the first one's.
  EXPECT_EQ(found.formatChunks, 2U);
  EXPECT_EQ(found.factSamples, 9U);

  // The first format chunk is the format, even when short; a fact chunk too
  // short for its count counts nothing.
  FormatFindings first;
  files.addFile("short.wav", std::string(12, 'x') + chunk("fmt ", "1234") + chunk("fmt ", pcm) + chunk("fact", "12"));
  SourceFile shortSource(files.openForReading("short.wav"));
  // The places are those of the chunks' data: 12 + 8 = 20, then 20 + 4 + 8 = 32, then 32 + 16 + 8
  // = 56.
  first.take("fmt ", shortSource, ChunkPlace{20, 4}, false);
  first.take("fmt ", shortSource, ChunkPlace{32, 16}, false);
  first.take("fact", shortSource, ChunkPlace{56, 2}, false);
  EXPECT_FALSE(first.format);
  EXPECT_TRUE(first.formatTooShort);
  EXPECT_EQ(first.formatChunks, 2U);
  EXPECT_FALSE(first.factSamples);

  // A chunk that the file cannot hold whole ends the reading; so does a
  // read that fails.
  files.addFile("cut.wav", std::string(12, 'x') + test::header("fmt ", 16) + pcm.substr(0, 10));
  SourceFile cut(files.openForReading("cut.wav"));
  FormatFindings none;
  // The header claims data up to 12 + 8 + 16 = 36 but the file ends at 30, so the chunk is dropped
  // before it is counted.
  none.takeChunksAfter(cut, 12);
  EXPECT_EQ(none.formatChunks, 0U);
  files.addFile("failing.wav", std::string(12, 'x') + chunk("fmt ", pcm));
  // The format chunk's data runs from 20 to 36, across this limit, so its read can't be completed.
  files.faults.readableUpTo = 24;
  files.faults.readError = EIO;
  SourceFile failing(files.openForReading("failing.wav"));
  FormatFindings notRead;
  notRead.take("fmt ", failing, ChunkPlace{20, 16}, false);
  // A failed read is kept apart from a chunk that is too short: formatNotRead is set and parsing
  // is never reached.
  EXPECT_TRUE(notRead.formatNotRead);
  EXPECT_FALSE(notRead.format);
}

}  // namespace
}  // namespace tamberlo::batch
