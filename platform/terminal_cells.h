#pragma once

// How bytes become cells on a terminal, which reads what it is sent as UTF-8.

#include <cstdint>

#include "platform/bytes.h"
#include "platform/console.h"

namespace tamberlo {

// The first cell of text (not empty, text[0] none of the five acting bytes).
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

// What terminalWidth gives for a character shown as replacement glyphs.
constexpr int notShown = -1;

// Columns a character takes on a terminal: 1, 2 for East Asian wide ones, 0
// for the combining diacritical marks, notShown for those shown as
// replacement glyphs instead.
int terminalWidth(std::uint32_t codePoint);

}  // namespace tamberlo
