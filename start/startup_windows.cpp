// Start-up on Windows.

#include <windows.h>

#include <cstdlib>

#include "start/startup.h"

// Windows hands a program its command line whole and leaves wildcard
// patterns to the program. Set, this tells the C runtime's start-up to
// replace each pattern by the names that match it as it splits the command
// line into the words main() is given.
extern "C" {
int _dowildcard = -1;
}

namespace tamberlo {

namespace {

// The console input mode as start-up found it. The console is shared with
// the program that started the tool, a shell most often, which gets it back
// as it was: at exit, where every end of a run passes, and in a console
// control handler, since the system's own handling of Ctrl-C ends the
// process without running the exit routines. Whichever comes first puts the
// mode back, once; the handler runs on a thread of its own.
HANDLE changedInput = nullptr;
DWORD inputModeFound = 0;
volatile LONG inputModeToRestore = 0;

void restoreConsoleInput() {
  if (InterlockedExchange(&inputModeToRestore, 0)) SetConsoleMode(changedInput, inputModeFound);
}

BOOL WINAPI restoreConsoleInputOnEvent(DWORD) {
  restoreConsoleInput();
  return FALSE;  // the other handlers, and then the system's own, still run
}

// The system's own handling of control keys, the interrupt key among them,
// when standard input is a console. Registered before any handler of the
// program's own, so that it runs after them all.
void processConsoleInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  if ((mode & ENABLE_PROCESSED_INPUT) != 0 || !SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT)) return;
  changedInput = input;
  inputModeFound = mode;
  InterlockedExchange(&inputModeToRestore, 1);
  std::atexit(restoreConsoleInput);
  SetConsoleCtrlHandler(restoreConsoleInputOnEvent, TRUE);
}

}  // namespace

std::vector<Bytes> startProcess(int argc, char** argv) {
  processConsoleInput();
  return std::vector<Bytes>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// A console shows the bytes of the console's code page as glyphs, but acts
// on the control bytes and, with virtual terminal processing, on escape
// sequences: printable ASCII alone goes through as itself.
TerminalEncoding terminalEncoding() { return TerminalEncoding::eightBit; }

}  // namespace tamberlo
