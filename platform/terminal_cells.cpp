#include "platform/terminal_cells.h"

#include <algorithm>
#include <iterator>

namespace tamberlo {

namespace {

struct Range {
  std::uint32_t first;
  std::uint32_t last;
  int width;
};

// The characters shown as themselves, with their width; sorted, without
// overlaps. The combining diacritical marks are shown with width 0 on the
// character before them, so that a name in decomposed form, as macOS gives
// them, reads as it should. Everything else is drawn as replacement glyphs.
// What is left out is left out on purpose: other combining marks and
// zero-width characters (terminals disagree on them), format and
// bidirectional controls (they can disguise text), the line and paragraph
// separators, the invisible Hangul fillers, emoji (terminals disagree on
// their width) and scripts whose text leans on combining marks. A character
// shown with a width the terminal does not share would put every later
// column out of place; a replacement glyph never does.
constexpr Range shown[] = {
    {0x00A0, 0x00AC, 1},  // Latin-1 (the soft hyphen is a format control)
    {0x00AE, 0x02FF, 1},  // Latin-1, Latin Extended-A/B, IPA, spacing modifiers
    {0x0300, 0x036F, 0},  // combining diacritical marks
    {0x0370, 0x0377, 1},  // Greek
    {0x037A, 0x037F, 1},
    {0x0384, 0x038A, 1},
    {0x038C, 0x038C, 1},
    {0x038E, 0x03A1, 1},
    {0x03A3, 0x0482, 1},  // Greek, Cyrillic
    {0x048A, 0x052F, 1},  // Cyrillic (after its combining marks)
    {0x0531, 0x0556, 1},  // Armenian
    {0x0559, 0x058A, 1},
    {0x058D, 0x058F, 1},
    {0x05D0, 0x05EA, 1},  // Hebrew letters
    {0x05EF, 0x05F4, 1},
    {0x0606, 0x060F, 1},  // Arabic signs and letters, without the marks
    {0x061B, 0x061B, 1},
    {0x061D, 0x064A, 1},
    {0x0660, 0x066F, 1},
    {0x0671, 0x06D5, 1},
    {0x06E5, 0x06E6, 1},
    {0x06E9, 0x06E9, 1},
    {0x06EE, 0x06FF, 1},
    {0x10A0, 0x10C5, 1},  // Georgian
    {0x10C7, 0x10C7, 1},
    {0x10CD, 0x10CD, 1},
    {0x10D0, 0x10FF, 1},
    {0x1100, 0x115E, 2},  // Hangul initial consonants
    {0x1AB0, 0x1ABE, 0},  // combining diacritical marks extended, those of long standing
    {0x1DC0, 0x1DFF, 0},  // combining diacritical marks supplement
    {0x1E00, 0x1F15, 1},  // Latin Extended Additional, Greek Extended
    {0x1F18, 0x1F1D, 1},
    {0x1F20, 0x1F45, 1},
    {0x1F48, 0x1F4D, 1},
    {0x1F50, 0x1F57, 1},
    {0x1F59, 0x1F59, 1},
    {0x1F5B, 0x1F5B, 1},
    {0x1F5D, 0x1F5D, 1},
    {0x1F5F, 0x1F7D, 1},
    {0x1F80, 0x1FB4, 1},
    {0x1FB6, 0x1FC4, 1},
    {0x1FC6, 0x1FD3, 1},
    {0x1FD6, 0x1FDB, 1},
    {0x1FDD, 0x1FEF, 1},
    {0x1FF2, 0x1FF4, 1},
    {0x1FF6, 0x1FFE, 1},
    {0x2010, 0x2027, 1},  // punctuation, without zero-width and bidirectional controls
    {0x202F, 0x205F, 1},
    {0x2070, 0x2071, 1},  // super- and subscripts
    {0x2074, 0x208E, 1},
    {0x2090, 0x209C, 1},
    {0x20A0, 0x20C0, 1},  // currency
    {0x20D0, 0x20F0, 0},  // combining diacritical marks for symbols
    {0x2100, 0x218B, 1},  // letterlike symbols, number forms
    {0x2190, 0x2319, 1},  // arrows, mathematical operators, technical symbols
    {0x231C, 0x2328, 1},
    {0x232B, 0x23E8, 1},
    {0x2400, 0x2426, 1},  // control pictures
    {0x2440, 0x244A, 1},
    {0x2460, 0x25FC, 1},  // enclosed alphanumerics, box drawing, blocks, shapes
    {0x25FF, 0x25FF, 1},
    {0x27C0, 0x2B1A, 1},  // mathematical symbols, arrows, Braille
    {0x2B1D, 0x2B4F, 1},
    {0x2B51, 0x2B54, 1},
    {0x2B56, 0x2B73, 1},
    {0x2C00, 0x2CEE, 1},  // Glagolitic, Latin Extended-C, Coptic
    {0x2CF2, 0x2CF3, 1},
    {0x2CF9, 0x2D25, 1},  // Coptic, Georgian Supplement
    {0x2D27, 0x2D27, 1},
    {0x2D2D, 0x2D2D, 1},
    {0x2E00, 0x2E5D, 1},  // supplemental punctuation
    {0x2E80, 0x2E99, 2},  // CJK radicals
    {0x2E9B, 0x2EF3, 2},
    {0x2F00, 0x2FD5, 2},
    {0x2FF0, 0x2FFB, 2},
    {0x3000, 0x3029, 2},  // CJK symbols and punctuation, without the tone marks
    {0x3030, 0x303E, 2},
    {0x3041, 0x3096, 2},  // Hiragana, without the combining sound marks
    {0x309B, 0x30FF, 2},  // Katakana
    {0x3105, 0x312F, 2},  // Bopomofo
    {0x3131, 0x3163, 2},  // Hangul letters, without the filler
    {0x3165, 0x318E, 2},
    {0x3190, 0x31E3, 2},
    {0x31F0, 0x321E, 2},
    {0x3220, 0x3247, 2},
    {0x3250, 0x4DBF, 2},  // enclosed CJK, CJK compatibility, CJK Extension A
    {0x4DC0, 0x4DFF, 1},  // hexagrams
    {0x4E00, 0xA48C, 2},  // CJK ideographs, Yi
    {0xA490, 0xA4C6, 2},
    {0xA960, 0xA97C, 2},
    {0xAC00, 0xD7A3, 2},  // Hangul syllables
    {0xF900, 0xFAFF, 2},  // CJK compatibility ideographs
    {0xFB00, 0xFB06, 1},  // Latin ligatures
    {0xFE10, 0xFE19, 2},  // vertical forms
    {0xFE20, 0xFE2F, 0},  // combining half marks
    {0xFE30, 0xFE52, 2},  // CJK compatibility and small forms
    {0xFE54, 0xFE66, 2},
    {0xFE68, 0xFE6B, 2},
    {0xFF01, 0xFF60, 2},  // fullwidth forms
    {0xFF61, 0xFF9F, 1},  // halfwidth forms, without the Hangul filler
    {0xFFA1, 0xFFBE, 1},
    {0xFFC2, 0xFFC7, 1},
    {0xFFCA, 0xFFCF, 1},
    {0xFFD2, 0xFFD7, 1},
    {0xFFDA, 0xFFDC, 1},
    {0xFFE0, 0xFFE6, 2},
    {0xFFE8, 0xFFEE, 1},
    {0xFFFC, 0xFFFD, 1},
    {0x20000, 0x2FFFD, 2},  // CJK Extensions B and later
    {0x30000, 0x3FFFD, 2},
};

Cell glyphCell(std::uint32_t codePoint, int length, int width) {
  Cell cell;
  cell.length = static_cast<std::uint8_t>(length);
  cell.width = static_cast<std::uint8_t>(width);
  if (codePoint < 0x80) {
    cell.glyph[0] = static_cast<char>(codePoint);
    cell.glyphLength = 1;
  } else if (codePoint < 0x800) {
    cell.glyph[0] = static_cast<char>(0xC0 | codePoint >> 6);
    cell.glyph[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    cell.glyphLength = 2;
  } else if (codePoint < 0x10000) {
    cell.glyph[0] = static_cast<char>(0xE0 | codePoint >> 12);
    cell.glyph[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    cell.glyph[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    cell.glyphLength = 3;
  } else {
    cell.glyph[0] = static_cast<char>(0xF0 | codePoint >> 18);
    cell.glyph[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    cell.glyph[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    cell.glyph[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    cell.glyphLength = 4;
  }
  return cell;
}

constexpr std::uint32_t replacementGlyph = 0xFFFD;
constexpr std::uint32_t controlPictures = 0x2400;
constexpr std::uint32_t deletePicture = 0x2421;
constexpr char notPrintable = '?';

// Locale names spell the codeset in either case, with the hyphen or without.
bool isUtf8Codeset(BytesView codeset) {
  const auto sameLetters = [](BytesView a, BytesView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      return lower(x) == lower(y);
    });
  };
  return sameLetters(codeset, "utf-8") || sameLetters(codeset, "utf8");
}

}  // namespace

int terminalWidth(std::uint32_t codePoint) {
  const Range* end = std::end(shown);
  const Range* range = std::upper_bound(std::begin(shown), end, codePoint,
                                        [](std::uint32_t c, const Range& r) { return c < r.first; });
  if (range == std::begin(shown)) return notShown;
  --range;
  return codePoint <= range->last ? range->width : notShown;
}

// A locale is language[_territory][.codeset][@modifier]; a locale without
// a codeset (C, POSIX, de_DE@euro) names none of UTF-8.
TerminalEncoding terminalEncodingOf(BytesView lcAll, BytesView lcCtype, BytesView lang) {
  BytesView locale = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  locale = locale.substr(0, locale.find('@'));
  const std::size_t dot = locale.find('.');
  if (dot != BytesView::npos && isUtf8Codeset(locale.substr(dot + 1))) return TerminalEncoding::utf8;
  return TerminalEncoding::eightBit;
}

Cell eightBitTerminalCell(BytesView text) {
  const unsigned char byte = static_cast<unsigned char>(text[0]);
  Cell cell;
  cell.glyph[0] = byte >= 0x20 && byte < 0x7F ? text[0] : notPrintable;
  return cell;
}

Cell terminalCell(BytesView text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x20) return glyphCell(controlPictures + lead, 1, 1);
  if (lead < 0x7F) return glyphCell(lead, 1, 1);
  if (lead == 0x7F) return glyphCell(deletePicture, 1, 1);

  // The shortest form only (C0, C1 and E0/F0 with too small a value are
  // overlong), no surrogates, nothing above U+10FFFF.
  std::size_t more;
  std::uint32_t codePoint, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, codePoint = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, codePoint = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, codePoint = lead & 0x07, least = 0x10000;
  } else {
    return glyphCell(replacementGlyph, 1, 1);
  }
  if (text.size() <= more) return glyphCell(replacementGlyph, 1, 1);
  for (std::size_t i = 1; i <= more; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return glyphCell(replacementGlyph, 1, 1);
    codePoint = codePoint << 6 | (byte(i) & 0x3F);
  }
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return glyphCell(replacementGlyph, 1, 1);
  }
  int width = terminalWidth(codePoint);
  // A character the table does not show: its first byte is replaced here, and
  // each of the rest, a lone continuation byte, on its own.
  if (width == notShown) return glyphCell(replacementGlyph, 1, 1);
  Cell cell = glyphCell(codePoint, static_cast<int>(more) + 1, width);
  return cell;
}

}  // namespace tamberlo
