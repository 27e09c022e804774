#include "platform/windows/console.h"

#include <algorithm>

namespace tamberlo {

namespace {

// A console mode bit, as the system defines it, for systems whose headers
// are older than it.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

COORD at(int x, int y) { return COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)}; }

}  // namespace

std::optional<ConsoleState> WindowsConsole::query() {
  if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
  // Succeeds only on an interactive console; its failure selects Stream mode.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle_, &info)) return std::nullopt;
  attributes_ = info.wAttributes;
  grid_ = ConsoleGrid(GridLayout{info.dwSize.X,
                                 info.dwSize.Y,
                                 {info.srWindow.Left, info.srWindow.Top, info.srWindow.Right, info.srWindow.Bottom},
                                 info.dwCursorPosition.X,
                                 info.dwCursorPosition.Y});
  return grid_.state();
}

// Bytes written to a console with virtual terminal processing form escape
// sequences, and no glyph could stand in for them in a stream; without it
// the console acts on none but the five bytes and shows every other one as
// the glyph that a draw would show. A mode that cannot be read is taken for
// the worse of the two.
StreamEffect WindowsConsole::streamEffect() const {
  DWORD mode = 0;
  const bool sequencesAct = !GetConsoleMode(handle_, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return sequencesAct ? StreamEffect::drawOnly : StreamEffect::fiveAct;
}

// WriteConsoleOutputA shows every byte value as a glyph of the console's code
// page, so each byte is a cell of its own.
Cell WindowsConsole::cellAt(BytesView text) const {
  Cell cell;
  cell.glyph[0] = text[0];
  return cell;
}

void WindowsConsole::draw(BytesView glyphs, int columns) {
  const int count = static_cast<int>(std::min<std::size_t>(glyphs.size(), runLimit));
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    cells_[i].Char.AsciiChar = glyphs[static_cast<std::size_t>(i)];
    cells_[i].Attributes = attributes_;
  }
  const int x = grid_.cursorX(), y = grid_.cursorY();
  SMALL_RECT region{static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(x + count - 1),
                    static_cast<SHORT>(y)};
  WriteConsoleOutputA(handle_, cells_, at(count, 1), at(0, 0), &region);
  grid_.advance(columns);
}

void WindowsConsole::moveLeft() { grid_.moveLeft(); }

void WindowsConsole::moveToColumnOne() { grid_.moveToColumnOne(); }

void WindowsConsole::moveToNextRow() {
  const GridLayout& layout = grid_.layout();
  switch (grid_.moveToNextRow()) {
    case RowStep::down:
      break;
    case RowStep::windowDown: {
      const GridRect& window = layout.window;
      SMALL_RECT moved{static_cast<SHORT>(window.left), static_cast<SHORT>(window.top),
                       static_cast<SHORT>(window.right), static_cast<SHORT>(window.bottom)};
      SetConsoleWindowInfo(handle_, TRUE, &moved);
      break;
    }
    case RowStep::scrollUp: {
      // Rows 1 to the last move to row 0, across the buffer's whole width,
      // not the window's: a row is one row of the buffer, whatever part of it
      // the window shows. (A destination above row 0 would say the same, but
      // not every console takes one.)
      const int width = layout.bufferColumns, last = layout.bufferRows - 1;
      SMALL_RECT below{0, 1, static_cast<SHORT>(width - 1), static_cast<SHORT>(last)};
      CHAR_INFO blank;
      blank.Char.AsciiChar = ' ';
      blank.Attributes = attributes_;
      ScrollConsoleScreenBufferA(handle_, &below, nullptr, at(0, 0), &blank);
      DWORD done = 0;
      FillConsoleOutputCharacterA(handle_, ' ', static_cast<DWORD>(width), at(0, last), &done);
      FillConsoleOutputAttribute(handle_, attributes_, static_cast<DWORD>(width), at(0, last), &done);
      break;
    }
  }
}

// Returns when the tone is over, so that the text after byte 7 follows it.
void WindowsConsole::beep() { Beep(1000, 250); }

// The console's cursor has stayed where the operation began: it is placed
// once, where the calls since query() have left it.
void WindowsConsole::finish() { SetConsoleCursorPosition(handle_, at(grid_.cursorX(), grid_.cursorY())); }

}  // namespace tamberlo
