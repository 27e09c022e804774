#pragma once

// What a byte does on a terminal: the five bytes that act, and how every
// other byte becomes cells, in the encoding that the locale says the
// terminal reads: UTF-8, or one byte to a character.

#include <cstdint>

#include "platform/bytes.h"
#include "platform/console.h"

namespace tamberlo {

// The five bytes that act on a console rather than show as a cell: the tone,
// one column left, the next tab stop, the next row and column 1. Every other
// byte, the other controls included, is shown as a cell.
namespace acting {
inline constexpr char bell = 7, backspace = 8, tab = 9, lineFeed = 10, carriageReturn = 13;
}  // namespace acting

constexpr bool actsOnConsole(char byte) {
  return byte == acting::bell || byte == acting::backspace || byte == acting::tab ||
         byte == acting::lineFeed || byte == acting::carriageReturn;
}

// The first cell of text (not empty, text[0] none of the acting bytes).
// Printable ASCII is itself. A well-formed UTF-8 sequence of a character whose
// width the table knows is itself, one or two cells wide, or none for a
// combining diacritical mark, which the terminal puts on the character before
// it. Every other byte is a cell of its own showing a replacement glyph: a
// control picture (U+2400 to U+241F, U+2421) for C0 controls and DEL, U+FFFD
// for anything else, such as a malformed byte, a byte of a C1 control, of any
// other combining mark, of a zero-width or bidirectional control, or of a
// character the table does not know. No byte reaches the terminal as a
// control.
Cell terminalCell(BytesView text);

// How a terminal reads the bytes it is sent.
enum class TerminalEncoding {
  utf8,
  // One byte to a character, in a code page that nothing tells: to many such
  // terminals (xterm out of UTF-8 mode) the bytes 0x80 to 0x9F are C1
  // controls, and a UTF-8 glyph made of them would act.
  eightBit,
};

// The encoding that the locale names, as every program on a terminal takes
// it: from the first of LC_ALL, LC_CTYPE and LANG that is set and not empty
// (an argument is empty for a variable that is not set). UTF-8 when its
// codeset, after the dot and before any @modifier, is UTF-8 or utf8 in any
// case, as in C.UTF-8 or en_US.utf8; eightBit for every other locale, and
// when none is set.
TerminalEncoding terminalEncodingOf(BytesView lcAll, BytesView lcCtype, BytesView lang);

// The first cell of text for a terminal that reads one byte to a character:
// printable ASCII (32 to 126) is itself, and every other byte is a ? of its
// own, as ls shows them in such a locale, so that no byte from 0x80 up is
// ever sent.
Cell eightBitTerminalCell(BytesView text);

// What terminalWidth gives for a character shown as replacement glyphs.
constexpr int notShown = -1;

// Columns a character takes on a terminal: 1, 2 for East Asian wide ones, 0
// for the combining diacritical marks, notShown for those shown as
// replacement glyphs instead.
int terminalWidth(std::uint32_t codePoint);

}  // namespace tamberlo
