#pragma once

#include <windows.h>

#include "platform/console.h"
#include "platform/console_grid.h"

namespace tamberlo {

// Standard output as a Windows console. The cells are put into the screen
// buffer with WriteConsoleOutputA, which gives no byte a control meaning;
// the cursor and the window are moved by the tool itself, and the console's
// cursor is placed once at the end of each operation.
class WindowsConsole final : public Console {
 public:
  explicit WindowsConsole(HANDLE handle) : handle_(handle) {}
  std::optional<ConsoleState> query() override;
  StreamEffect streamEffect() const override;
  Cell cellAt(BytesView text) const override;
  void draw(BytesView glyphs, int columns) override;
  void moveLeft() override;
  void moveToColumnOne() override;
  void moveToNextRow() override;
  void beep() override;
  void finish() override;

  // The most cells one draw() is given.
  static constexpr int runLimit = 256;

 private:
  HANDLE handle_;
  // As read by the last query(), then moved along by the calls after it.
  ConsoleGrid grid_;
  WORD attributes_ = 0;
  CHAR_INFO cells_[runLimit] = {};
};

}  // namespace tamberlo
