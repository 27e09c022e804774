#pragma once

// Runs the built tool in a real terminal emulator: a detached tmux session of
// a fixed size, on a private server, whose pane stays when the tool exits.
// What the tests then see are the rows a person would see.

#include <string>
#include <vector>

namespace tamberlo::test {

struct Screen {
  std::vector<std::string> rows;     // the window's rows, top to bottom, trailing blanks dropped
  std::vector<std::string> history;  // the rows scrolled off the top, oldest first
  int cursorColumn = 0;              // 1 = the first column
  int cursorRow = 0;                 // 1 = the window's top row
  int status = -1;                   // the tool's exit status
  bool bell = false;                 // the terminal's bell rang
};

// Empty when tmux can be run, else why not.
std::string terminalMissing();

// Runs the tool with args in the folder cwd, in a window of columns x rows.
// With joined, rows holds every row, history included, and rows that the
// terminal wrapped by itself come as the one line they were written as.
Screen runInTerminal(int columns, int rows, const std::vector<std::string>& args,
                     const std::string& cwd, bool joined = false);

}  // namespace tamberlo::test
