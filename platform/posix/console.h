#pragma once

#include "platform/console.h"
#include "platform/standard_output.h"
#include "platform/terminal_cells.h"

namespace tamberlo {

// Standard output as a terminal. It needs no escape sequence at all: the
// cells go in the encoding the terminal reads, and the cursor moves by CR,
// CR LF and BS, which every terminal understands. Nothing is asked of the
// terminal; the window size comes from the terminal driver.
class PosixConsole final : public Console {
 public:
  // The bytes for the terminal go through standard output. The encoding is
  // the locale's, read once at start-up.
  PosixConsole(StandardOutput& out, TerminalEncoding encoding) : out_(out), encoding_(encoding) {}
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
  TerminalEncoding encoding_;
};

}  // namespace tamberlo
