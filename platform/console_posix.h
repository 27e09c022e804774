#pragma once

#include "platform/console.h"
#include "platform/standard_output.h"

namespace tamberlo {

// Standard output as a terminal. It needs no escape sequence at all: the
// cells go as UTF-8, and the cursor moves by CR, CR LF and BS, which every
// terminal understands. Nothing is read from the environment or asked of
// the terminal; the window size comes from the terminal driver.
class PosixConsole final : public Console {
 public:
  // The bytes for the terminal go through standard output.
  explicit PosixConsole(StandardOutput& out) : out_(out) {}
  std::optional<ConsoleState> query() override;
  Cell cellAt(BytesView text) const override;
  void draw(BytesView glyphs, int columns) override;
  void moveLeft() override;
  void moveToColumnOne() override;
  void moveToNextRow() override;
  void beep() override;
  void finish() override;

 private:
  StandardOutput& out_;
};

}  // namespace tamberlo
