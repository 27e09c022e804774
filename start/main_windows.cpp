// Start-up and end of the process on Windows.

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "platform/windows/console.h"
#include "platform/windows/file_system.h"
#include "platform/windows/scratch_removal.h"
#include "platform/windows/standard_output.h"

// Windows hands a program its command line whole and leaves wildcard
// patterns to the program. Set, this tells the C runtime's start-up to
// replace each pattern by the names that match it as it splits the command
// line into the words main() is given.
extern "C" {
int _dowildcard = -1;
}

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
// when standard input is a console.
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

int main(int argc, char** argv) {
  // The program's own name is not looked at.
  std::vector<tamberlo::Bytes> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  processConsoleInput();
  tamberlo::removeScratchFileOnConsoleEvents();

  tamberlo::WindowsFileSystem files;
  tamberlo::WindowsStandardOutput out;
  tamberlo::WindowsConsole screen(out.handle());
  tamberlo::ConsoleOut console(out, screen);
  tamberlo::endRun(tamberlo::run(words, files, console));
}
