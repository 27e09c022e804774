/*
 * Sends glyphs and cursor moves as bytes through one console handle, which query() first tests for
 * being a console.
 */
#pragma once

#include <windows.h>

#include "platform/console.h"

namespace tamberlo {

// Standard output as a Windows console.
class WindowsConsole final : public Console {
 public:
  explicit WindowsConsole(HANDLE handle) : handle_(handle) {}
  std::optional<ConsoleState> query() override;
  // Reads text[0] unconditionally, so text must not be empty.
  Cell cellAt(BytesView text) const override;
  void draw(BytesView glyphs, int columns) override;
  void moveLeft() override;
  void moveToColumnOne() override;
  void moveToNextRow() override;
  void beep() override;
  void finish() override;

 private:
  void send(BytesView bytes);

  // Not closed here; INVALID_HANDLE_VALUE makes query() return nullopt.
  HANDLE handle_;
};

}  // namespace tamberlo
