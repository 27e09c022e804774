#include "platform/console_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_cells.h"

namespace tamberlo {

namespace {

// One write per call; a failing one drops the rest of it and nothing more.
void emit(BytesView bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

std::optional<ConsoleState> PosixConsole::query() {
  if (!isatty(STDOUT_FILENO)) return std::nullopt;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return ConsoleState{size.ws_col, size.ws_row, 0};
}

Cell PosixConsole::cellAt(BytesView text) const { return terminalCell(text); }

void PosixConsole::draw(BytesView glyphs, int) { emit(glyphs); }

void PosixConsole::moveLeft() { emit("\b"); }

void PosixConsole::moveToColumnOne() { emit("\r"); }

// After a cell in the last column a terminal keeps the cursor there until the
// next printable character; CR then LF leaves that state and moves down,
// scrolling in the last row, on every terminal.
void PosixConsole::moveToNextRow() { emit("\r\n"); }

// The terminal's bell: no tone of a chosen pitch and length is to be had.
void PosixConsole::beep() { emit("\a"); }

// Every call above has written its bytes already.
void PosixConsole::finish() {}

}  // namespace tamberlo
