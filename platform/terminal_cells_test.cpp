/*
 * Checks the path from raw bytes to terminal cells in two ways. Tables of chosen inputs pin the
 * locale rule and single cells, including malformed sequences. Sweeps over whole ranges of code
 * points then hold the width table to properties stated here on their own, with failing gathering
 * the offenders into one string that stays empty when the check holds. The sweeps that draw
 * characters encode them with the local utf8, so the decoder is not tested against its own
 * encoder.
 */
#include "platform/terminal_cells.h"

#include <initializer_list>
#include <sstream>

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

// Written out as bytes, so that the expected glyph does not come from the encoding code under
// test.
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD

// One input and the cell its start must give. length counts the bytes of text that the cell uses
// up, width the columns it takes, and glyph holds the bytes sent to the terminal. text may go on
// after the first character: "\xC3\xBCsik" has five bytes, but its cell has length 2 and width 1.
struct CellCase {
  const char* what;
  std::string text;
  int length;
  int width;
  std::string glyph;
};

TEST(TerminalCells, TheLocaleNamesTheTerminalsEncoding) {
  constexpr TerminalEncoding utf8 = TerminalEncoding::utf8, eightBit = TerminalEncoding::eightBit;
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    TerminalEncoding encoding;
  } cases[] = {
      {"", "", "", eightBit},  // none set
      {"", "", "C", eightBit},
      {"", "", "POSIX", eightBit},
      {"", "", "C.UTF-8", utf8},
      {"", "", "en_US.UTF-8", utf8},
      {"", "", "en_US.utf8", utf8},
      {"", "", "de_DE.Utf-8", utf8},
      {"", "", "ja_JP.UTF8", utf8},
      {"", "", "sr_RS.UTF-8@latin", utf8},
      {"", "", "en_US.ISO-8859-1", eightBit},
      {"", "", "de_DE@euro", eightBit},
      {"", "", "de_DE.ISO-8859-15@euro", eightBit},
      {"", "", "de_DE@euro.UTF-8", eightBit},  // a modifier, not a codeset
      {"", "", "en_US.UTF-16", eightBit},
      {"", "", "en_US.UTF-8x", eightBit},
      {"", "", "UTF-8", eightBit},  // a language, not a codeset
      {"", "", "en_US.", eightBit},
      {"C.UTF-8", "", "C", utf8},  // LC_ALL first
      {"C", "C.UTF-8", "C.UTF-8", eightBit},
      {"", "en_US.UTF-8", "C", utf8},  // then LC_CTYPE
      {"", "C", "en_US.UTF-8", eightBit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalEncodingOf(c.lcAll, c.lcCtype, c.lang), c.encoding)
        << "LC_ALL=" << c.lcAll << " LC_CTYPE=" << c.lcCtype << " LANG=" << c.lang;
  }
}

TEST(TerminalCells, AnEightBitTerminalGetsPrintableASCIIAndQuestionMarks) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    // The second byte shows that the cell covers the first byte only, whatever follows it.
    const std::string text = {static_cast<char>(byte), '\x9d'};
    Cell cell = eightBitTerminalCell(text);
    const char shown = byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '?';
    EXPECT_EQ(std::string(cell.glyph, cell.glyphLength), std::string(1, shown)) << byte;
    // eightBitTerminalCell sets nothing but the first glyph byte, so this and the width check also
    // pin the defaults of Cell that it leans on.
    EXPECT_EQ(cell.length, 1) << byte;
    EXPECT_EQ(cell.width, 1) << byte;
  }
}

TEST(TerminalCells, EachByteBecomesACellThatCannotAct) {
  // A rejected sequence gives up its first byte only, so reading resumes at the next one:
  // "\xE9\x9F\n" has length 1, and its line feed is still there to act. For an accepted one, E9 9F
  // B3 decodes as 9, 1F and 33 in six-bit steps to U+97F3, which the table gives width 2. The zero
  // byte needs the count constructor, as a plain literal would end before it. Literals such as
  // "\xC3" "a" are split because a hex escape would swallow the digit after it.
  const CellCase cases[] = {
      {"printable ASCII", "a", 1, 1, "a"},
      {"blank", " ", 1, 1, " "},
      {"zero byte", std::string(1, '\0'), 1, 1, "\xE2\x90\x80"},  // U+2400
      {"escape", "\x1b[2J", 1, 1, "\xE2\x90\x9B"},                // U+241B
      {"unit separator", "\x1f", 1, 1, "\xE2\x90\x9F"},
      {"delete", "\x7f", 1, 1, "\xE2\x90\xA1"},                   // U+2421
      {"two-byte letter", "\xC3\xBCsik", 2, 1, "\xC3\xBC"},       // ü
      {"Cyrillic", "\xD0\x96", 2, 1, "\xD0\x96"},
      {"wide ideograph", "\xE9\x9F\xB3.wav", 3, 2, "\xE9\x9F\xB3"},  // 音
      {"wide Hangul syllable", "\xEA\xB0\x80", 3, 2, "\xEA\xB0\x80"},
      {"fullwidth form", "\xEF\xBC\xA1", 3, 2, "\xEF\xBC\xA1"},
      {"CJK Extension B", "\xF0\xA0\x80\x80", 4, 2, "\xF0\xA0\x80\x80"},
      {"halfwidth katakana", "\xEF\xBD\xB1", 3, 1, "\xEF\xBD\xB1"},
      {"replacement character itself", replacement, 3, 1, replacement},
      {"C1 control CSI, encoded", "\xC2\x9B", 1, 1, replacement},
      {"C1 control CSI, raw", "\x9B" "2J", 1, 1, replacement},
      {"combining diaeresis", "\xCC\x88sik", 2, 0, "\xCC\x88"},
      {"combining grave, the first mark", "\xCC\x80", 2, 0, "\xCC\x80"},
      {"combining Latin small letter x, the last", "\xCD\xAF", 2, 0, "\xCD\xAF"},
      {"combining doubled circumflex accent", "\xE1\xAA\xB0", 3, 0, "\xE1\xAA\xB0"},
      {"combining dotted grave accent", "\xE1\xB7\x80", 3, 0, "\xE1\xB7\x80"},
      {"combining left harpoon above", "\xE2\x83\x90", 3, 0, "\xE2\x83\x90"},
      {"combining enclosing circle", "\xE2\x83\x9D", 3, 0, "\xE2\x83\x9D"},
      {"combining ligature left half", "\xEF\xB8\xA0", 3, 0, "\xEF\xB8\xA0"},
      {"combining mark cut short", "\xCC", 1, 1, replacement},
      {"combining Cyrillic titlo", "\xD2\x83", 1, 1, replacement},
      {"combining Hebrew point", "\xD6\xB8", 1, 1, replacement},
      {"combining katakana voiced sound mark", "\xE3\x82\x99", 1, 1, replacement},
      {"zero-width space", "\xE2\x80\x8B", 1, 1, replacement},
      {"zero-width joiner", "\xE2\x80\x8D", 1, 1, replacement},
      {"right-to-left override", "\xE2\x80\xAE", 1, 1, replacement},
      {"right-to-left isolate", "\xE2\x81\xA7", 1, 1, replacement},
      {"Arabic letter mark", "\xD8\x9C", 1, 1, replacement},
      {"soft hyphen", "\xC2\xAD", 1, 1, replacement},
      {"byte order mark", "\xEF\xBB\xBF", 1, 1, replacement},
      {"variation selector", "\xEF\xB8\x8F", 1, 1, replacement},
      {"Hangul filler", "\xE3\x85\xA4", 1, 1, replacement},
      {"emoji", "\xF0\x9F\x98\x80", 1, 1, replacement},
      {"lone continuation byte", "\x80", 1, 1, replacement},
      {"overlong slash", "\xC0\xAF", 1, 1, replacement},
      {"overlong three-byte form", "\xE0\x80\xAF", 1, 1, replacement},
      {"surrogate", "\xED\xA0\x80", 1, 1, replacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 1, 1, replacement},
      {"sequence cut short by the end", "\xE9\x9F", 1, 1, replacement},
      {"sequence cut short by a line feed", "\xE9\x9F\n", 1, 1, replacement},
      {"sequence cut short by ASCII", "\xC3" "a", 1, 1, replacement},
      {"never-used byte", "\xFF", 1, 1, replacement},
  };
  for (const CellCase& c : cases) {
    Cell cell = terminalCell(c.text);
    EXPECT_EQ(cell.length, c.length) << c.what;
    EXPECT_EQ(cell.width, c.width) << c.what;
    // The glyph is compared by its stated length, not as a string ended by a zero byte.
    EXPECT_EQ(std::string(cell.glyph, cell.glyphLength), c.glyph) << c.what;
  }
}

// Encodes a code point from U+0080 up; there is no one-byte form, so ASCII would come out
// overlong, and surrogates must be kept out by the caller. U+00FC gives C0 | 3 and 80 | 3C, that
// is C3 BC.
std::string utf8(std::uint32_t c) {
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  }
  // U+20000 gives F0 A0 80 80, the same bytes as the CJK Extension B case above.
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// Both ends belong to the block.
struct Block {
  std::uint32_t first, last;
};

// A plain scan, so the blocks may come in any order or overlap, unlike the table under test, whose
// binary search needs them sorted.
bool within(std::uint32_t c, std::initializer_list<Block> blocks) {
  for (const Block& b : blocks) {
    if (c >= b.first && c <= b.last) return true;
  }
  return false;
}

// The code points from U+00A0 up for which check fails, the first few in hex.
template <typename Check>
std::string failing(Check check, std::uint32_t first = 0xA0, std::uint32_t last = 0x10FFFF) {
  std::ostringstream out;
  int count = 0;
  for (std::uint32_t c = first; c <= last; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character, and no UTF-8 for it
    // The count rises for each failure, but only the first eight are written: ten failures list
    // eight code points and then "and 2 more". This keeps the message short when a wrong range
    // breaks thousands.
    if (!check(c) && ++count <= 8) out << std::hex << " U+" << c;
  }
  // The stream is still in hex from the list, so it is set back to decimal before the count.
  if (count > 8) out << " and " << std::dec << count - 8 << " more";
  return out.str();
}

// What the width table promises, checked on every code point rather than on
// its own boundaries: a wrong, unsorted or overlapping range breaks one of
// these somewhere.
TEST(TerminalCells, WidthsKeepTheirPromises) {
  // Each character is drawn as terminalWidth says: itself with that width,
  // or one replacement glyph for its first byte.
  EXPECT_EQ(failing([](std::uint32_t c) {
              const std::string text = utf8(c);
              const Cell cell = terminalCell(text);
              const std::string glyph(cell.glyph, cell.glyphLength);
              const int width = terminalWidth(c);
              // This case comes first because notShown is -1, a mark and not a width that a cell
              // could have. U+00AD, for one, must use up only the first of its two bytes and fill
              // one column with the replacement glyph.
              if (width == notShown) return cell.length == 1 && cell.width == 1 && glyph == replacement;
              return cell.length == static_cast<int>(text.size()) && cell.width == width && glyph == text;
            }),
            "");
  // 0 is only for the combining diacritical marks, put on the character
  // before them.
  EXPECT_EQ(failing([](std::uint32_t c) {
              // The condition runs one way: width 0 demands a place in these blocks, but a place
              // in them does not demand width 0. U+1ABF lies inside the second block and is not
              // shown at all.
              return terminalWidth(c) != 0 || within(c, {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                                         {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}});
            }),
            "");
  // 2 is only for East Asian wide and fullwidth characters.
  EXPECT_EQ(failing([](std::uint32_t c) {
              // One way again, with gaps that matter: the hexagrams from U+4DC0 to U+4DFF are left
              // out between two wide blocks, so a range run together across them fails here.
              return terminalWidth(c) != 2 ||
                     within(c, {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                                {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},
                                {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
                                {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}});
            }),
            "");
  // Whole blocks keep one width.
  const struct {
    // Named in the failure message, since the code points alone would not tell which block broke.
    const char* what;
    Block block;
    int width;
  } blocks[] = {
      {"Latin-1 letters and signs", {0x00AE, 0x00FF}, 1},
      {"Latin Extended-A and -B, IPA, spacing modifiers", {0x0100, 0x02FF}, 1},
      {"combining diacritical marks", {0x0300, 0x036F}, 0},
      {"Cyrillic", {0x0400, 0x0482}, 1},
      {"Latin Extended Additional", {0x1E00, 0x1EFF}, 1},
      {"combining diacritical marks supplement", {0x1DC0, 0x1DFF}, 0},
      {"combining half marks", {0xFE20, 0xFE2F}, 0},
      {"hexagrams, between two wide blocks", {0x4DC0, 0x4DFF}, 1},
      {"Hangul initial consonants", {0x1100, 0x115E}, 2},
      {"CJK Extension A", {0x3400, 0x4DBF}, 2},
      {"CJK unified ideographs", {0x4E00, 0x9FFF}, 2},
      {"Hangul syllables", {0xAC00, 0xD7A3}, 2},
      {"fullwidth forms", {0xFF01, 0xFF60}, 2},
      {"halfwidth katakana", {0xFF61, 0xFF9F}, 1},
      {"CJK Extension B", {0x20000, 0x2A6DF}, 2},
  };
  for (const auto& b : blocks) {
    const int width = b.width;
    // Here the width must be equal over the whole block, so a gap in the table, which reads as
    // notShown, fails too. The one-way checks above would let such a gap pass.
    EXPECT_EQ(failing([width](std::uint32_t c) { return terminalWidth(c) == width; }, b.block.first, b.block.last),
              "")
        << b.what;
  }
  // What could act, hide text or take a width terminals disagree on is
  // never shown as itself.
  const struct {
    // These blocks sit in or beside gaps of the table, where a range stretched by one would reach
    // them: the Hangul initials end at U+115E, and the filler starts at U+115F.
    const char* what;
    Block block;
  } hidden[] = {
      {"C1 controls", {0x0080, 0x009F}},
      {"soft hyphen", {0x00AD, 0x00AD}},
      {"Cyrillic combining marks", {0x0483, 0x0489}},
      {"Hebrew points", {0x0591, 0x05CF}},
      {"Arabic letter mark", {0x061C, 0x061C}},
      {"Arabic marks", {0x064B, 0x065F}},
      {"Hangul fillers", {0x115F, 0x1160}},
      {"combining marks extended, the newer ones", {0x1ABF, 0x1AFF}},
      {"zero-width and bidirectional marks", {0x200B, 0x200F}},
      {"line and paragraph separators, bidirectional embeddings", {0x2028, 0x202E}},
      {"invisible operators, bidirectional isolates", {0x2060, 0x206F}},
      {"combining marks for symbols, those not yet assigned", {0x20F1, 0x20FF}},
      {"emoji of the technical symbols", {0x231A, 0x231B}},
      {"angle brackets of disputed width", {0x2329, 0x232A}},
      {"CJK tone marks", {0x302A, 0x302F}},
      {"kana sound marks", {0x3099, 0x309A}},
      {"Hangul filler", {0x3164, 0x3164}},
      {"private use", {0xE000, 0xF8FF}},
      {"noncharacters", {0xFDD0, 0xFDEF}},
      {"variation selectors", {0xFE00, 0xFE0F}},
      {"byte order mark", {0xFEFF, 0xFEFF}},
      {"halfwidth Hangul filler", {0xFFA0, 0xFFA0}},
      {"interlinear annotation", {0xFFF9, 0xFFFB}},
      {"emoji", {0x1F300, 0x1FAFF}},
      {"planes 4 and up: tags, variation selectors supplement, private use", {0x40000, 0x10FFFF}},
  };
  for (const auto& h : hidden) {
    // Passing both ends replaces the default start of U+00A0, which would skip the C1 controls.
    // For U+0080 the search finds no range that starts at or before it, and the answer is
    // notShown.
    EXPECT_EQ(failing([](std::uint32_t c) { return terminalWidth(c) == notShown; }, h.block.first, h.block.last),
              "")
        << h.what;
  }
  // U+xFFFE and U+xFFFF are noncharacters in every plane.
  for (std::uint32_t plane = 0; plane <= 0x10; ++plane) {
    // Plane 2 gives U+2FFFE, one past the end of the table's range at U+2FFFD, so a range that ran
    // on to the end of its plane would fail.
    EXPECT_EQ(terminalWidth(plane << 16 | 0xFFFE), notShown) << plane;
    EXPECT_EQ(terminalWidth(plane << 16 | 0xFFFF), notShown) << plane;
  }
  // It must take one column, because terminalCell gives width 1 to every cell that it replaces
  // with this glyph.
  EXPECT_EQ(terminalWidth(0xFFFD), 1) << "the replacement glyph itself";
}

}  // namespace
}  // namespace tamberlo
