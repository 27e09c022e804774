#pragma once

#include "platform/console.h"

namespace tamberlo {

// Standard output as a terminal. It needs no escape sequence at all: the
// cells go as UTF-8, and the cursor moves by CR, CR LF and BS, which every
// terminal understands. Nothing is read from the environment or asked of
// the terminal; the window size comes from the terminal driver.
class PosixConsole final : public Console {
 public:
  std::optional<ConsoleState> query() override;
  Cell cellAt(BytesView text) const override;
  void draw(BytesView glyphs, int columns) override;
  void moveLeft() override;
  void moveToColumnOne() override;
  void moveToNextRow() override;
  void beep() override;
  void finish() override;
};

}  // namespace tamberlo
