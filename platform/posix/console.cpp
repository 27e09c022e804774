#include "platform/posix/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tamberlo {

std::optional<ConsoleState> PosixConsole::query() {
  // Only a terminal has a window size: the query fails on a file, a pipe or
  // a device, which is the test for a terminal, made once per call. Should
  // it fail on a terminal all the same, that terminal still acts on what it
  // is sent, and is one of unknown size.
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) return ConsoleState{size.ws_col, size.ws_row, 0};
  if (isatty(STDOUT_FILENO)) return ConsoleState{0, 0, 0};
  return std::nullopt;
}

Cell PosixConsole::cellAt(BytesView text) const {
  return encoding_ == TerminalEncoding::utf8 ? terminalCell(text) : eightBitTerminalCell(text);
}

void PosixConsole::draw(BytesView glyphs, int) { writeAll(out_, glyphs); }

void PosixConsole::moveLeft() { writeAll(out_, "\b"); }

void PosixConsole::moveToColumnOne() { writeAll(out_, "\r"); }

// After a cell in the last column a terminal keeps the cursor there until the
// next printable character; CR then LF leaves that state and moves down,
// scrolling in the last row, on every terminal.
void PosixConsole::moveToNextRow() { writeAll(out_, "\r\n"); }

// The terminal's bell: no tone of a chosen pitch and length is to be had.
void PosixConsole::beep() { writeAll(out_, "\a"); }

// Every call above has written its bytes already.
void PosixConsole::finish() {}

}  // namespace tamberlo
