#pragma once

// The interactive console that standard output may be, as the console output
// draws on it. The console output (cli/console_out) keeps everything that is
// the same on every platform: which five bytes act, the tab stops, the
// wrapping rule and the gathering of cells into runs. What is left to a
// platform is behind this interface: how bytes become cells, drawing a run of
// cells, moving the cursor in the few ways the console output needs, scrolling
// and the tone.
//
// The model: a grid of cells, columns counted from 1 to the window's width; a
// window of visible rows ending in a last row; a cursor. The console output
// calls, for each of its operations on a console, query() first, then any
// number of the drawing and moving calls, then finish(). Calls take effect in
// the order made. None reports a failure: a call that fails is passed over,
// and the next one is tried as if it had worked.
//
// The console output keeps the cursor's column itself and only ever asks for
// what fits: draw() is never given more cells than stand between the cursor
// and the last column, moveLeft() is never called in column 1, and after a
// run that ends in the last column the next call is always moveToNextRow().
// A cell of width 0 (a combining mark) is drawn in the same run as the cell
// before it, so a mark that follows a cell in the last column still comes
// before that moveToNextRow().
// So an implementation never wraps, never moves anywhere by itself and may
// track the cursor with simple arithmetic between query() and finish().

#include <cstdint>
#include <optional>

#include "platform/bytes.h"

namespace tamberlo {

// What bytes handed to standard output as a stream would do on the console.
// It settles how a window too small to draw on, one column wide or one row
// high, is written to: the bytes then follow one another as in a file, and
// still none but the five acting bytes may act.
enum class StreamEffect {
  // Control bytes and escape sequences act, as on a terminal: the stream
  // carries the glyph of cellAt() in place of each byte that is not shown as
  // itself, and the console shows it as it would in a draw.
  controlsAct,
  // Only the five acting bytes act, and every other byte shows the glyph of
  // the console's character set, as on a Windows console without virtual
  // terminal processing: the bytes go unchanged.
  fiveAct,
  // Escape sequences act and no glyph of cellAt() can stand for them in a
  // stream, as on a Windows console with virtual terminal processing: the
  // window is drawn on all the same.
  drawOnly,
};

struct ConsoleState {
  // The window's width in columns and its height in rows; 0 where the size
  // is not known, as on a terminal whose size nobody set (pseudo-terminals
  // start at 0 x 0).
  int columns = 0;
  int rows = 0;
  // The cursor's column (1 = the first) where the platform can read it, as a
  // Windows console can; 0 where it cannot, as on a terminal: the console
  // output then goes by the column it has itself counted.
  int cursorColumn = 0;
};

// One cell's worth of text: the bytes it stands for and what the console is
// given to show it.
struct Cell {
  std::uint8_t length = 1;  // bytes of the text taken, 1 to 4
  // Columns it covers: 1, 2 for a wide character, or 0 for a combining mark,
  // which the console shows on the cell before it.
  std::uint8_t width = 1;
  std::uint8_t glyphLength = 1;
  char glyph[4] = {};       // what draw() is handed for it, in the console's own encoding
};

class Console {
 public:
  virtual ~Console() = default;

  // The window's size and, where known, the cursor's column, read anew each
  // time; std::nullopt when standard output is no interactive console (a
  // file, a pipe, a device) or cannot be queried. A terminal whose size
  // cannot be read is still one, of size 0 x 0. The first call decides the
  // mode of the whole run. Windows: GetConsoleScreenBufferInfo on the
  // standard output handle; it also gives the cursor's row and the colours,
  // which the calls up to finish() use.
  virtual std::optional<ConsoleState> query() = 0;

  // What bytes written as a stream would do on this console; asked once,
  // when the first query() has found a window too small to draw on. A
  // terminal acts on control bytes and escape sequences. Windows: the
  // console's output mode (GetConsoleMode), whether it processes virtual
  // terminal sequences.
  virtual StreamEffect streamEffect() const { return StreamEffect::controlsAct; }

  // How the text that begins at text[0] is shown: the first cell it makes and
  // how many of its bytes that cell takes. text is never empty, text[0] is
  // never one of the acting bytes 7, 8, 9, 10, 13, and the cell must not
  // take any of them either. Every byte must be taken, by its own cell or as
  // part of a longer one, and nothing may reach the console as a control or
  // part of an escape sequence. The console output also asks for the cell of
  // a single blank, for the spaces of a TAB. Windows: one byte, one cell of
  // width 1, glyph = the byte, since WriteConsoleOutputA shows every byte
  // value as a glyph of the console's code page, so it never makes a cell of
  // width 0.
  virtual Cell cellAt(BytesView text) const = 0;

  // Draws a run of cells at the cursor, in its row, left to right, over what
  // was there: glyphs is the cells' glyph bytes one after another (never
  // empty), columns the sum of their widths (at most 256). A run may hold
  // marks alone, at the start of a write or after a control byte: then
  // columns is 0, and they are drawn all the same, on the terminal's cell
  // before the cursor. Afterwards the cursor stands columns further right;
  // when the run ended in the last column, the call that follows is
  // moveToNextRow(). Windows: one WriteConsoleOutputA of
  // CHAR_INFO cells in the colours in force at the cursor's row and column,
  // which leaves the real cursor where it is.
  virtual void draw(BytesView glyphs, int columns) = 0;

  // Cursor one column to the left, erasing nothing. Never called in column 1.
  virtual void moveLeft() = 0;

  // Cursor to column 1 of its row, erasing nothing.
  virtual void moveToColumnOne() = 0;

  // Cursor to column 1 of the row below. In the window's last row the
  // window's content first moves up one row (the top row going into the
  // console's history while it has room) and the row that comes in is blank;
  // the cursor then stands in the last row again. Windows: move the window
  // down while the screen buffer has rows below it (SetConsoleWindowInfo),
  // else ScrollConsoleScreenBufferA up one row and blank the new row with
  // FillConsoleOutputCharacterA and FillConsoleOutputAttribute.
  virtual void moveToNextRow() = 0;

  // The tone for byte 7: 1000 Hz for 250 ms where the platform can make it
  // (Windows: Beep(1000, 250), which returns when it is over), else the
  // terminal's bell. Draws nothing; the cursor stays.
  virtual void beep() = 0;

  // The end of one operation of the console output: the console's cursor is
  // made to stand where the calls since query() left it (Windows:
  // SetConsoleCursorPosition), and everything is on the console before this
  // returns.
  virtual void finish() = 0;
};

}  // namespace tamberlo
