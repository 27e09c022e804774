#include "platform/console_grid.h"

#include <algorithm>

namespace tamberlo {

ConsoleGrid::ConsoleGrid(const GridLayout& layout) : layout_(layout) {
  const GridRect& window = layout_.window;
  if (window.right >= window.left) layout_.cursorX = std::clamp(layout_.cursorX, window.left, window.right);
}

ConsoleState ConsoleGrid::state() const {
  const GridRect& window = layout_.window;
  return ConsoleState{window.right - window.left + 1, window.bottom - window.top + 1,
                      layout_.cursorX - window.left + 1};
}

// A run that ended in the last column leaves the cursor one past it until the
// next row is begun; the console itself holds it in the buffer.
int ConsoleGrid::cursorX() const { return std::min(layout_.cursorX, layout_.bufferColumns - 1); }

void ConsoleGrid::advance(int columns) {
  layout_.cursorX = std::min(layout_.cursorX + columns, layout_.window.right + 1);
}

void ConsoleGrid::moveLeft() {
  if (layout_.cursorX > layout_.window.left) --layout_.cursorX;
}

void ConsoleGrid::moveToColumnOne() { layout_.cursorX = layout_.window.left; }

// In the window's last row the window goes down the buffer while there are
// rows below it, so that the rows leaving its top stay in the buffer as the
// console's history; once it stands at the buffer's bottom, the buffer's
// content moves up and its top row is gone.
RowStep ConsoleGrid::moveToNextRow() {
  moveToColumnOne();
  GridRect& window = layout_.window;
  if (layout_.cursorY == window.bottom && window.bottom + 1 < layout_.bufferRows) {
    ++window.top;
    ++window.bottom;
    ++layout_.cursorY;
    return RowStep::windowDown;
  }
  if (layout_.cursorY + 1 < layout_.bufferRows) {
    ++layout_.cursorY;
    return RowStep::down;
  }
  return RowStep::scrollUp;
}

}  // namespace tamberlo
