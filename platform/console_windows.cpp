#include "platform/console_windows.h"

namespace tamberlo {

// TODO(console): cells are still handed to the console's own processing;
// they are to be drawn with WriteConsoleOutputA at the cursor, the window
// scrolled by the tool itself and the cursor placed by
// SetConsoleCursorPosition.

std::optional<ConsoleState> WindowsConsole::query() {
  if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
  // Succeeds only on an interactive console; its failure selects Stream mode.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle_, &info)) return std::nullopt;
  return ConsoleState{info.dwSize.X, info.srWindow.Bottom - info.srWindow.Top + 1,
                      info.dwCursorPosition.X + 1};
}

Cell WindowsConsole::cellAt(BytesView text) const {
  Cell cell;
  cell.glyph[0] = text[0];
  return cell;
}

void WindowsConsole::draw(BytesView glyphs, int) { send(glyphs); }
void WindowsConsole::moveLeft() { send("\b"); }
void WindowsConsole::moveToColumnOne() { send("\r"); }
void WindowsConsole::moveToNextRow() { send("\r\n"); }
void WindowsConsole::beep() { Beep(1000, 250); }
void WindowsConsole::finish() {}

void WindowsConsole::send(BytesView bytes) {
  DWORD taken = 0;
  WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &taken, nullptr);
}

}  // namespace tamberlo
