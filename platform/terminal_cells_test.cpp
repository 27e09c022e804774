#include "platform/terminal_cells.h"

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD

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
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = {static_cast<char>(byte), '\x9d'};
    Cell cell = eightBitTerminalCell(text);
    const char shown = byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '?';
    EXPECT_EQ(std::string(cell.glyph, cell.glyphLength), std::string(1, shown)) << byte;
    EXPECT_EQ(cell.length, 1) << byte;
    EXPECT_EQ(cell.width, 1) << byte;
  }
}

TEST(TerminalCells, EachByteBecomesACellThatCannotAct) {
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
    EXPECT_EQ(std::string(cell.glyph, cell.glyphLength), c.glyph) << c.what;
  }
}

TEST(TerminalCells, WidthTableEdges) {
  constexpr int no = notShown;
  const struct {
    std::uint32_t codePoint;
    int width;
  } cases[] = {
      {0x00A0, 1}, {0x00AD, no}, {0x02FF, 1}, {0x0300, 0}, {0x036F, 0}, {0x0370, 1},
      {0x0483, no}, {0x0489, no}, {0x048A, 1}, {0x1100, 2}, {0x115F, no}, {0x1160, no},
      {0x1AAF, no}, {0x1AB0, 0}, {0x1ABE, 0}, {0x1ABF, no}, {0x1DBF, no}, {0x1DC0, 0},
      {0x1DFF, 0}, {0x1E00, 1}, {0x200B, no}, {0x200C, no}, {0x200D, no}, {0x200F, no},
      {0x2010, 1}, {0x2028, no}, {0x202E, no}, {0x202F, 1}, {0x2060, no}, {0x2066, no},
      {0x20C0, 1}, {0x20CF, no}, {0x20D0, 0}, {0x20F0, 0}, {0x20F1, no}, {0x231A, no},
      {0x2329, no}, {0x3000, 2}, {0x302A, no}, {0x3099, no}, {0x3164, no}, {0x4DBF, 2},
      {0x4DC0, 1}, {0x4E00, 2}, {0x9FFF, 2}, {0xD7A3, 2}, {0xD7A4, no}, {0xFE0F, no},
      {0xFE19, 2}, {0xFE1F, no}, {0xFE20, 0}, {0xFE2F, 0}, {0xFE30, 2}, {0xFEFF, no},
      {0xFF60, 2}, {0xFF61, 1}, {0xFFA0, no}, {0xFFFD, 1}, {0xFFFE, no}, {0x1F600, no},
      {0x20000, 2}, {0x3FFFD, 2}, {0x3FFFE, no}, {0x10FFFF, no},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalWidth(c.codePoint), c.width) << std::hex << c.codePoint;
}

}  // namespace
}  // namespace tamberlo
