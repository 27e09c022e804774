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
  bool titleSet = false;             // the pane's title is not the one tmux gave it
  bool attributes = false;           // a cell shows an attribute or a colour
};

// The locale a run's tool is given, as "NAME=value" words: LC_ALL, LC_CTYPE
// and LANG are taken out of its environment and these put in, so that no
// run inherits the developer's locale. "LC_ALL=" is a variable set but
// empty.
using Locale = std::vector<std::string>;
// A UTF-8 locale, which the terminal tests run in unless they say otherwise.
inline const Locale utf8Locale = {"LC_ALL=C.UTF-8"};

// How a run is set up beyond its window's size.
struct TerminalRun {
  Locale locale = utf8Locale;
  // The command run in place of the tool's, args after it; empty: the tool's.
  std::vector<std::string> command;
  // rows holds every row, history included, and rows that the terminal
  // wrapped by itself come as the one line they were written as.
  bool joined = false;
  // A command for the pane's shell to run just before the tool, such as
  // "stty rows 0 cols 0".
  std::string before;
  // Not 0: the window is resized to this size in the middle of the run,
  // after the tool has looked at the window and before it writes anything.
  // It is held there as a background job is that writes to a terminal set to
  // stop it (stty tostop), then let go on. The Screen is of that size.
  int shrinkColumns = 0;
  int shrinkRows = 0;
};

// Empty when tmux can be run, else why not.
std::string terminalMissing();

// Runs the tool with args in the directory cwd, in a window of columns x rows.
// With joined, rows holds every row, history included, and rows that the
// terminal wrapped by itself come as the one line they were written as.
Screen runInTerminal(int columns, int rows, const std::vector<std::string>& args,
                     const std::string& cwd, bool joined = false);
Screen runInTerminal(int columns, int rows, const std::vector<std::string>& args,
                     const std::string& cwd, const TerminalRun& run);

struct PseudoTerminalRun {
  Locale locale = utf8Locale;
  // The command run in place of the tool's, args after it; empty: the tool's.
  std::vector<std::string> command;
  // The window's size; 0 x 0 is the size openpty gives when told none.
  int columns = 0;
  int rows = 0;
};

// Runs the tool with args in the directory cwd on a pseudo-terminal as openpty
// makes it, with the driver's usual settings (LF written as CR LF), as its
// controlling terminal and standard input, output and error, the way pty
// tools run a program. Gives every byte that arrives on the other side;
// status is the tool's exit status.
std::string runOnPseudoTerminal(const std::vector<std::string>& args, const std::string& cwd,
                                const PseudoTerminalRun& run, int& status);

}  // namespace tamberlo::test
