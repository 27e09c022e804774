#include "batch/json_line.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tamberlo::batch {
namespace {

TEST(JsonLine, WritesNamesSoThatNoByteIsLost) {
  struct Case {
    Bytes name;
    Bytes json;
    bool valid;
  };
  const Case cases[] = {
      {"plain.wav", "\"plain.wav\"", true},
      {"quote\"back\\slash", "\"quote\\\"back\\\\slash\"", true},
      {Bytes("nul\0tab\tdel\x7f", 12), "\"nul\\u0000tab\\u0009del\\u007f\"", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"", true},
      {"latin1 caf\xe9", "\"latin1 caf\xef\xbf\xbd\"", false},
      {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\"", false},
      {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
      {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\"", false},
      {"unit\x1fsep\x01\x1b[m\r\n", "\"unit\\u001fsep\\u0001\\u001b[m\\u000d\\u000a\"", true},
      {"last \xf4\x8f\xbf\xbf", "\"last \xf4\x8f\xbf\xbf\"", true},
      // Beyond U+10FFFF is no code point at all: a JSON reader refuses it.
      {"beyond \xf4\x90\x80\x80", "\"beyond \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
      {"\xf5\x80\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
      {"\xf8\x88\x80\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.name), c.json) << c.name;
    EXPECT_EQ(isValidUtf8(c.name), c.valid) << c.name;
  }
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("\xff\xfe\xfd\xfc"), "//79/A==");
}

// What would act on a terminal, or reorder what it shows, is escaped in
// either form, and the ASCII form escapes everything beyond ASCII: no byte
// from 0x80 up, which a terminal that reads one byte to a character may take
// for a C1 control. A JSON reader gets the same code points from each.
TEST(JsonLine, EscapesWhatWouldActOnATerminal) {
  struct Case {
    Bytes text;
    Bytes unicode;
    Bytes ascii;
  };
  const Case cases[] = {
      {"csi \xc2\x9b" "2J osc \xc2\x9d" "0;x", "\"csi \\u009b2J osc \\u009d0;x\"",
       "\"csi \\u009b2J osc \\u009d0;x\""},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\"", "\"\\u0080\\u009f\\u00a0\""},
      {"\x7f\x1b", "\"\\u007f\\u001b\"", "\"\\u007f\\u001b\""},
      // Bidirectional controls, the line and paragraph separators; the
      // characters on either side of them stay.
      {"a\xd8\x9c\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\xe2\x80\xaf",
       "\"a\\u061c\xe2\x80\x8d\\u200e\\u200f\xe2\x80\xa7\\u2028\\u2029\\u202e\xe2\x80\xaf\"",
       "\"a\\u061c\\u200d\\u200e\\u200f\\u2027\\u2028\\u2029\\u202e\\u202f\""},
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa", "\"\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa\"",
       "\"\\u2065\\u2066\\u2069\\u206a\""},
      // The OSC of g with circumflex is a byte of its UTF-8.
      {"t\xc4\x9d \xc3\xa9 \xe2\x82\xac \xef\xbf\xbf \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf \xe9\"",
       "\"t\xc4\x9d \xc3\xa9 \xe2\x82\xac \xef\xbf\xbf \xf0\x9f\x8e\xb5 \xf4\x8f\xbf\xbf \xef\xbf\xbd\\\"\"",
       "\"t\\u011d \\u00e9 \\u20ac \\uffff \\ud83c\\udfb5 \\udbff\\udfff \\ufffd\\\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.unicode) << c.text;
    EXPECT_EQ(jsonString(c.text, JsonText::ascii), c.ascii) << c.text;
  }
}

TEST(JsonLine, HoldsTheOutcomeAndTheFormat) {
  FileResult result;
  result.name = "a\xff.wav";
  result.output = "out/a\xff.wav.stripped";
  result.outcome = Outcome::stripped;
  result.dataOffset = 68;
  result.dataSize = 1025;
  WaveFormat format;
  format.chunkSize = 40;
  format.formatTag = extensibleFormatTag;
  format.channels = 2;
  format.sampleRate = 48000;
  format.byteRate = 384000;
  format.blockAlign = 8;
  format.bitsPerSample = 32;
  format.validBits = 24;
  format.channelMask = 3;
  format.subFormat = {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  result.layout.format = format;
  result.layout.factSamples = 128;
  result.layout.formatChunks = 2;
  result.layout.formatAfterData = true;
  EXPECT_EQ(jsonLine(result),
            "{\"schema\":2,\"name\":\"a\xef\xbf\xbd.wav\",\"name_base64\":\"Yf8ud2F2\","
            "\"output\":\"out/a\xef\xbf\xbd.wav.stripped\",\"output_base64\":\"b3V0L2H/Lndhdi5zdHJpcHBlZA==\","
            "\"outcome\":\"stripped\",\"refusal\":null,\"error\":null,\"data_offset\":68,\"data_size\":1025,"
            "\"format\":{\"format_tag\":65534,\"channels\":2,\"sample_rate\":48000,\"bits_per_sample\":32,"
            "\"block_align\":8,\"sub_format\":\"00000001-0000-0010-8000-00aa00389b71\",\"byte_rate\":384000,"
            "\"valid_bits\":24,\"channel_mask\":3,\"container_bits\":32,\"ffmpeg_format\":\"s32le\","
            "\"aplay_format\":\"S32_LE\",\"raw_reason\":null,\"fact_samples\":128,\"frames\":128,"
            "\"duration\":0.002666667,\"length_reason\":null},"
            "\"notes\":[\"format_after_data\",\"two_format_chunks\",\"partial_frame\"]}");
  // A coded form, from a WAVEFORMAT of 14 bytes: no bits, no raw format, no
  // frames without a fact chunk; whole seconds have no fraction.
  WaveFormat coded;
  coded.formatTag = 0x55;
  coded.channels = 1;
  coded.sampleRate = 8000;
  coded.byteRate = 1000;
  coded.blockAlign = 1;
  result.layout = {};
  result.layout.formatChunks = 1;
  result.layout.format = coded;
  EXPECT_EQ(jsonLine(result).substr(jsonLine(result).find("\"format\":")),
            "\"format\":{\"format_tag\":85,\"channels\":1,\"sample_rate\":8000,\"bits_per_sample\":null,"
            "\"block_align\":1,\"sub_format\":null,\"byte_rate\":1000,\"valid_bits\":null,\"channel_mask\":null,"
            "\"container_bits\":null,\"ffmpeg_format\":null,\"aplay_format\":null,\"raw_reason\":\"coded\","
            "\"fact_samples\":null,\"frames\":null,\"duration\":null,\"length_reason\":\"no_fact_chunk\"},"
            "\"notes\":[\"short_waveformat\"]}");
  result.layout.factSamples = 16000;
  EXPECT_NE(jsonLine(result).find("\"fact_samples\":16000,\"frames\":16000,\"duration\":2,\"length_reason\":null}"),
            Bytes::npos);
}

// Each note for what stands oddly, in their order; none when nothing does.
TEST(JsonLine, NotesWhatStandsOddly) {
  FileResult result;
  result.name = "a.wav";
  result.output = "a.wav.stripped";
  result.dataOffset = 44;
  result.dataSize = 4;
  auto notes = [&] {
    Bytes line = jsonLine(result);
    return line.substr(line.find("\"notes\":"));
  };
  EXPECT_EQ(notes(), "\"notes\":[\"no_format_chunk\"]}");
  result.layout.formatChunks = 3;
  result.layout.formatTooShort = true;
  EXPECT_EQ(notes(), "\"notes\":[\"two_format_chunks\",\"format_too_short\"]}");
  result.layout = {};
  result.layout.formatChunks = 1;
  result.layout.formatNotRead = true;
  EXPECT_EQ(notes(), "\"notes\":[\"format_not_read\"]}");
  result.layout = {};
  result.layout.formatChunks = 1;
  WaveFormat cut;
  cut.formatTag = extensibleFormatTag;
  cut.bitsPerSample = 16;
  result.layout.format = cut;
  EXPECT_EQ(notes(), "\"notes\":[\"short_extensible\"]}");
  result.layout.format->formatTag = 1;
  EXPECT_EQ(notes(), "\"notes\":[]}");
  // Before the walk met the data, no chunk is missing yet.
  result.layout = {};
  result.dataSize.reset();
  EXPECT_EQ(notes(), "\"notes\":[]}");
}

// A failure carries its class and the system's reason; a name with no
// output has a null one.
TEST(JsonLine, HoldsTheRefusalAndTheSystemsReason) {
  FileResult result;
  result.name = "full.wav";
  result.output = "full.wav.stripped";
  result.outcome = Outcome::failed;
  result.refusal = Refusal::notWritten;
  result.reason = {"write", ENOSPC};
  result.dataOffset = 44;
  result.dataSize = 1000;
  EXPECT_EQ(jsonLine(result),
            "{\"schema\":2,\"name\":\"full.wav\",\"output\":\"full.wav.stripped\",\"outcome\":\"failed\","
            "\"refusal\":\"stripped file could not be written\",\"error\":\"No space left on device\","
            "\"data_offset\":44,\"data_size\":1000,\"format\":null,\"notes\":[\"no_format_chunk\"]}");
  FileResult outside;
  outside.name = "../a.wav";
  outside.refusal = Refusal::nameOutsideOutputDirectory;
  EXPECT_EQ(jsonLine(outside),
            "{\"schema\":2,\"name\":\"../a.wav\",\"output\":null,\"outcome\":\"failed\","
            "\"refusal\":\"a name with '..' has no place under the output directory\",\"error\":null,"
            "\"data_offset\":null,\"data_size\":null,\"format\":null,\"notes\":[]}");
}

}  // namespace
}  // namespace tamberlo::batch
