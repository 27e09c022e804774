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
      {"combining diaeresis", "\xCC\x88", 1, 1, replacement},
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
  const struct {
    std::uint32_t codePoint;
    int width;
  } cases[] = {
      {0x00A0, 1}, {0x00AD, 0}, {0x02FF, 1}, {0x0300, 0}, {0x036F, 0}, {0x0370, 1},
      {0x0483, 0}, {0x0489, 0}, {0x048A, 1}, {0x1100, 2}, {0x115F, 0}, {0x1160, 0},
      {0x200B, 0}, {0x200F, 0}, {0x2010, 1}, {0x2028, 0}, {0x202E, 0}, {0x202F, 1},
      {0x2060, 0}, {0x2066, 0}, {0x231A, 0}, {0x2329, 0}, {0x3000, 2}, {0x302A, 0},
      {0x3099, 0}, {0x3164, 0}, {0x4DBF, 2}, {0x4DC0, 1}, {0x4E00, 2}, {0x9FFF, 2},
      {0xD7A3, 2}, {0xD7A4, 0}, {0xFE0F, 0}, {0xFEFF, 0}, {0xFF60, 2}, {0xFF61, 1},
      {0xFFA0, 0}, {0xFFFD, 1}, {0xFFFE, 0}, {0x1F600, 0}, {0x20000, 2}, {0x3FFFD, 2},
      {0x3FFFE, 0}, {0x10FFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalWidth(c.codePoint), c.width) << std::hex << c.codePoint;
}

}  // namespace
}  // namespace tamberlo
