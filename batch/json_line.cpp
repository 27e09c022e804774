/*
 * Turns the result of one file into a single JSON object, built by appending to one byte string
 * from left to right. Each member is begun by a key helper that also places the comma, so a value
 * must follow its key at once and the string must already hold its opening brace. Names and texts
 * pass through a UTF-8 check that decides, sequence by sequence, what is copied, escaped or
 * replaced. The format object and the notes array are built as strings of their own and then
 * appended whole.
 */
#include "batch/json_line.h"

#include <charconv>
#include <iterator>

namespace tamberlo::batch {

namespace {

// The length of the well-formed UTF-8 sequence at text[0], or 0: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t sequenceLength(BytesView text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, and F5 and up only code points beyond U+10FFFF, so
  // they get 0, as does a continuation byte (80 to BF) standing where a lead should.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                        : 0;
  // Tested before any later byte is read: a sequence cut off by the end of the text is malformed,
  // and at(i) has no bounds check of its own.
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  // Four leads narrow the range of their second byte. E0 80 and F0 80 would begin overlong forms,
  // ED A0 would begin the surrogates at U+D800, and F4 90 would begin at U+110000.
  unsigned char second = at(1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second > 0x9F) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second > 0x8F) return 0;
  return length;
}

// Twenty digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot run
// out of room and its error is not looked at.
void appendNumber(Bytes& out, std::uint64_t value) {
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// The code point of a well-formed UTF-8 sequence.
std::uint32_t codePointOf(BytesView sequence) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 1) return at(0);
  // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC gives 2, then 0x82, then 0x20AC. The sequence must have been found well-formed
  // first, as nothing is checked here.
  std::uint32_t codePoint = at(0) & (0x7FU >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) codePoint = codePoint << 6 | (at(i) & 0x3FU);
  return codePoint;
}

// Written as \u escapes whatever the form: the controls (C0, DEL and C1,
// which would act on a terminal that is shown the line), the bidirectional
// controls (which would reorder what it shows), and the line and paragraph
// separators, which JavaScript once took for line ends. A JSON reader gets
// the same code points back.
bool escaped(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x061C ||
         codePoint == 0x200E || codePoint == 0x200F || (codePoint >= 0x2028 && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendUnit(Bytes& out, std::uint32_t unit) {
  static constexpr char hex[] = "0123456789abcdef";
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 15]);
}

// Beyond U+FFFF, as JSON has it: the UTF-16 surrogate pair.
void appendEscape(Bytes& out, std::uint32_t codePoint) {
  if (codePoint < 0x10000) return appendUnit(out, codePoint);
  // U+1F3B5 leaves 0xF3B5: its upper ten bits, 0x3C, give d83c and its lower ten, 0x3B5, give
  // dfb5.
  codePoint -= 0x10000;
  appendUnit(out, 0xD800 + (codePoint >> 10));
  appendUnit(out, 0xDC00 + (codePoint & 0x3FF));
}

// A string longer than its opening brace already has a member, hence the comma. The key is copied
// unescaped, so it must hold nothing that JSON would need escaped.
void appendKey(Bytes& out, BytesView key) {
  if (out.size() > 1) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// A name as text, and as bytes beside it when the text cannot carry them.
void appendName(Bytes& out, BytesView key, BytesView name, JsonText form) {
  appendKey(out, key);
  out.append(jsonString(name, form));
  if (isValidUtf8(name)) return;
  Bytes bytesKey(key);
  bytesKey.append("_base64");
  appendKey(out, bytesKey);
  out.push_back('"');
  out.append(base64(name));
  out.push_back('"');
}

// Empty text stands for "no value" and becomes null, so a caller cannot get an empty JSON string
// from here.
void appendText(Bytes& out, BytesView key, BytesView text, JsonText form) {
  appendKey(out, key);
  if (text.empty()) out.append("null");
  else out.append(jsonString(text, form));
}

template <typename Number>
void appendOptional(Bytes& out, BytesView key, const std::optional<Number>& value) {
  appendKey(out, key);
  if (value) appendNumber(out, *value);
  else out.append("null");
}

BytesView outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::stripped: return "stripped";
    case Outcome::skipped: return "skipped";
    case Outcome::failed: return "failed";
  }
  // Reached only by a value outside the enumerators; appendText would turn it into null.
  return "";
}

void appendNull(Bytes& out, BytesView key) {
  appendKey(out, key);
  out.append("null");
}

// Seconds, to the nanosecond, with no digit beyond the last that counts.
void appendSeconds(Bytes& out, std::uint64_t nanoseconds) {
  appendNumber(out, nanoseconds / 1000000000U);
  std::uint64_t fraction = nanoseconds % 1000000000U;
  if (fraction == 0) return;
  Bytes digits;
  // The added 1 in front keeps the leading zeros of the fraction: 2666667 becomes 1002666667, and
  // substr(1) drops the 1 again, leaving 002666667. Trimming zeros from the end stops at a nonzero
  // digit at the latest, since a zero fraction has returned already.
  appendNumber(digits, 1000000000U + fraction);
  while (digits.back() == '0') digits.pop_back();
  out.push_back('.');
  out.append(digits.substr(1));
}

Bytes formatObject(const WaveFormat& format, const Playback& playback, std::optional<std::uint32_t> factSamples) {
  Bytes out = "{";
  appendKey(out, "format_tag");
  appendNumber(out, format.formatTag);
  appendKey(out, "channels");
  appendNumber(out, format.channels);
  appendKey(out, "sample_rate");
  appendNumber(out, format.sampleRate);
  appendOptional(out, "bits_per_sample", format.bitsPerSample);
  appendKey(out, "block_align");
  appendNumber(out, format.blockAlign);
  appendText(out, "sub_format", format.subFormat ? guidText(*format.subFormat) : Bytes(), JsonText::unicode);
  appendKey(out, "byte_rate");
  appendNumber(out, format.byteRate);
  appendOptional(out, "valid_bits", format.validBits);
  appendOptional(out, "channel_mask", format.channelMask);
  appendOptional(out, "container_bits", playback.containerBits);
  appendText(out, "ffmpeg_format", playback.ffmpegFormat, JsonText::unicode);
  appendText(out, "aplay_format", playback.aplayFormat, JsonText::unicode);
  appendText(out, "raw_reason", playback.rawReason, JsonText::unicode);
  appendOptional(out, "fact_samples", factSamples);
  appendOptional(out, "frames", playback.frames);
  if (playback.durationNanoseconds) {
    appendKey(out, "duration");
    appendSeconds(out, *playback.durationNanoseconds);
  } else {
    appendNull(out, "duration");
  }
  appendText(out, "length_reason", playback.lengthReason, JsonText::unicode);
  out.push_back('}');
  return out;
}

// What stands oddly in the file's layout, in a fixed order.
Bytes notesArray(const FileResult& result, const Playback* playback) {
  const FormatFindings& layout = result.layout;
  // Each entry pairs with the word at the same index below. A missing format chunk counts only
  // once the data size is known, because before that the walk may simply not have come to it.
  const bool notes[] = {
      layout.formatAfterData,
      layout.formatChunks > 1,
      layout.formatTooShort,
      layout.formatNotRead,
      result.dataSize && layout.formatChunks == 0,
      layout.format && !layout.format->bitsPerSample,
      layout.format && layout.format->shortExtensible(),
      playback && playback->partialFrame,
  };
  static constexpr BytesView words[] = {"format_after_data", "two_format_chunks", "format_too_short",
                                        "format_not_read",   "no_format_chunk",   "short_waveformat",
                                        "short_extensible",  "partial_frame"};
  // Catches a note added without its word, or the reverse, but not two entries in a different
  // order.
  static_assert(std::size(words) == std::size(notes));
  Bytes out = "[";
  for (std::size_t i = 0; i < std::size(notes); ++i) {
    if (!notes[i]) continue;
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    out.append(words[i]);
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

}  // namespace

bool isValidUtf8(BytesView text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

Bytes jsonString(BytesView text, JsonText form) {
  Bytes out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequenceLength(text.substr(i));
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // Only one byte is passed over, so the next is tried as a new lead: a cut E2 82 yields two
    // replacement characters, not one.
    if (length == 0) {
      if (form == JsonText::ascii) out.append("\\ufffd");
      else out.append("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    std::uint32_t codePoint = codePointOf(text.substr(i, length));
    // Testing the first byte is enough: in well-formed UTF-8 a byte below 0x80 is a whole
    // character, never part of a longer one.
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (escaped(codePoint) || (form == JsonText::ascii && codePoint >= 0x80)) {
      appendEscape(out, codePoint);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

Bytes base64(BytesView bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    // The last group may have one or two bytes; the missing ones count as zero bits. "f" makes
    // 0x660000, whose first two sextets, 25 and 32, are Z and g.
    std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0U);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of count bytes has count + 1 letters, and '=' fills the rest: one byte gives two
      // letters and two signs.
      out.push_back(j <= count ? alphabet[(group >> (18 - 6 * j)) & 63] : '=');
    }
  }
  return out;
}

Bytes jsonLine(const FileResult& result, JsonText form) {
  Bytes out = "{";
  appendKey(out, "schema");
  appendNumber(out, jsonSchema);
  appendName(out, "name", result.name, form);
  if (result.output.empty()) {
    appendKey(out, "output");
    out.append("null");
  } else {
    appendName(out, "output", result.output, form);
  }
  appendText(out, "outcome", outcomeText(result.outcome), form);
  appendText(out, "refusal", refusalText(result.refusal), form);
  // A code of 0 means that no system call failed, so the member is null even when the file was
  // refused for what it holds.
  appendText(out, "error", result.reason.code != 0 ? reasonText(result.reason) : Bytes(), form);
  appendOptional(out, "data_offset", result.dataOffset);
  appendOptional(out, "data_size", result.dataSize);
  // Stays empty unless a format was read; then "format" is null and the notes get a null pointer,
  // which rules out the partial frame note.
  std::optional<Playback> playback;
  if (result.layout.format) playback = playbackOf(*result.layout.format, result.dataSize, result.layout.factSamples);
  appendKey(out, "format");
  out.append(playback ? formatObject(*result.layout.format, *playback, result.layout.factSamples) : Bytes("null"));
  appendKey(out, "notes");
  out.append(notesArray(result, playback ? &*playback : nullptr));
  out.push_back('}');
  return out;
}

}  // namespace tamberlo::batch
