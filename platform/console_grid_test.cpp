#include "platform/console_grid.h"

#include <gtest/gtest.h>

namespace tamberlo {
namespace {

// A screen buffer of 100 columns and 300 rows whose window shows columns 10
// to 89 of rows 200 to 224, scrolled to the right as a console may be.
GridLayout scrolledWindow(int cursorX, int cursorY) {
  return GridLayout{100, 300, GridRect{10, 200, 89, 224}, cursorX, cursorY};
}

TEST(ConsoleGrid, ColumnsAreTheWindowsAndCountFromItsLeftEdge) {
  ConsoleGrid grid(scrolledWindow(10, 210));
  EXPECT_EQ(grid.state().columns, 80) << "the window's width, not the buffer's";
  EXPECT_EQ(grid.state().rows, 25);
  EXPECT_EQ(grid.state().cursorColumn, 1);
  EXPECT_EQ(ConsoleGrid(scrolledWindow(89, 210)).state().cursorColumn, 80);
  // A cursor outside the window is taken to its nearer edge.
  EXPECT_EQ(ConsoleGrid(scrolledWindow(3, 210)).cursorX(), 10);
  EXPECT_EQ(ConsoleGrid(scrolledWindow(95, 210)).state().cursorColumn, 80);
}

TEST(ConsoleGrid, TheCursorMovesInItsRowAndEndsInsideTheBuffer) {
  ConsoleGrid grid(scrolledWindow(10, 210));
  grid.advance(5);
  EXPECT_EQ(grid.cursorX(), 15);
  grid.moveLeft();
  EXPECT_EQ(grid.cursorX(), 14);
  grid.moveToColumnOne();
  EXPECT_EQ(grid.cursorX(), 10);
  grid.moveLeft();
  EXPECT_EQ(grid.cursorX(), 10) << "never left of column 1";
  EXPECT_EQ(grid.cursorY(), 210);

  // A run to the window's last column leaves the cursor one past it; a
  // window reaching the buffer's right edge keeps it in the last cell.
  grid.advance(80);
  EXPECT_EQ(grid.cursorX(), 90);
  ConsoleGrid full(GridLayout{80, 25, GridRect{0, 0, 79, 24}, 70, 3});
  full.advance(10);
  EXPECT_EQ(full.cursorX(), 79);
}

TEST(ConsoleGrid, TheNextRowMovesTheWindowWhileTheBufferHasRowsBelowIt) {
  struct Case {
    const char* what;
    GridLayout layout;
    RowStep step;
    int cursorY;
    int windowTop;
  } cases[] = {
      {"a row inside the window", scrolledWindow(50, 210), RowStep::down, 211, 200},
      {"the window's last row, rows below", scrolledWindow(50, 224), RowStep::windowDown, 225, 201},
      {"the window at the buffer's bottom", GridLayout{100, 300, GridRect{10, 275, 89, 299}, 50, 299},
       RowStep::scrollUp, 299, 275},
      {"a buffer no taller than the window", GridLayout{60, 6, GridRect{0, 0, 59, 5}, 7, 5}, RowStep::scrollUp, 5, 0},
      {"a cursor below a window scrolled back", scrolledWindow(50, 260), RowStep::down, 261, 200},
      {"that cursor in the buffer's last row", scrolledWindow(50, 299), RowStep::scrollUp, 299, 200},
  };
  for (const Case& c : cases) {
    ConsoleGrid grid(c.layout);
    EXPECT_EQ(grid.moveToNextRow(), c.step) << c.what;
    EXPECT_EQ(grid.cursorY(), c.cursorY) << c.what;
    EXPECT_EQ(grid.cursorX(), c.layout.window.left) << c.what << ": column 1";
    EXPECT_EQ(grid.layout().window.top, c.windowTop) << c.what;
    EXPECT_EQ(grid.layout().window.bottom - grid.layout().window.top, c.layout.window.bottom - c.layout.window.top)
        << c.what << ": the window keeps its height";
  }
}

TEST(ConsoleGrid, RowAfterRowTheWindowReachesTheBottomAndTheBufferScrolls) {
  ConsoleGrid grid(GridLayout{80, 30, GridRect{0, 0, 79, 24}, 0, 24});
  for (int top = 1; top <= 5; ++top) {
    EXPECT_EQ(grid.moveToNextRow(), RowStep::windowDown);
    EXPECT_EQ(grid.layout().window.top, top);
  }
  EXPECT_EQ(grid.cursorY(), 29);
  EXPECT_EQ(grid.moveToNextRow(), RowStep::scrollUp);
  EXPECT_EQ(grid.moveToNextRow(), RowStep::scrollUp);
  EXPECT_EQ(grid.cursorY(), 29);
  EXPECT_EQ(grid.layout().window.bottom, 29);
}

}  // namespace
}  // namespace tamberlo
