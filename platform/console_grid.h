#pragma once

// Where the cursor and the window of a Windows console stand while the
// console output draws on it, kept apart from the system calls so that the
// arithmetic can be tested anywhere. Everything here is in the console's own
// coordinates: cells of the screen buffer counted from 0, the window a
// rectangle of them with inclusive edges. The console output's columns are
// the window's: its column 1 is the window's left edge.

#include "platform/console.h"

namespace tamberlo {

struct GridRect {
  int left = 0;
  int top = 0;
  int right = 0;   // inclusive
  int bottom = 0;  // inclusive
};

struct GridLayout {
  int bufferColumns = 0;  // the screen buffer's size, which may exceed the window's
  int bufferRows = 0;
  GridRect window;
  int cursorX = 0;
  int cursorY = 0;
};

// What going on to the next row takes.
enum class RowStep {
  down,        // the cursor moves one row down; the window stays
  windowDown,  // the window moves one row down the screen buffer, the cursor with it
  scrollUp,    // the screen buffer's content moves up one row and its last row comes in
               // blank; the cursor stays in that last row
};

class ConsoleGrid {
 public:
  ConsoleGrid() = default;
  // A cursor left or right of the window is taken to its nearer edge, as the
  // console output takes the column it is told.
  explicit ConsoleGrid(const GridLayout& layout);

  // The window's size and the cursor's column in it.
  ConsoleState state() const;

  const GridLayout& layout() const { return layout_; }
  // Where the cursor is to be placed, inside the screen buffer.
  int cursorX() const;
  int cursorY() const { return layout_.cursorY; }

  // After a run of that many cells drawn at the cursor.
  void advance(int columns);
  void moveLeft();
  void moveToColumnOne();
  RowStep moveToNextRow();

 private:
  GridLayout layout_;
};

}  // namespace tamberlo
