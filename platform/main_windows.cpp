// Start-up and end of the process on Windows.

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "platform/console_windows.h"
#include "platform/files_windows.h"
#include "platform/standard_output_windows.h"

namespace {

// The C runtime's own splitting of the command line into words. Windows
// hands a program its command line whole and leaves wildcard patterns to the
// program; asked for it, this start-up replaces each pattern by the names
// that match it.
struct StartupInfo {
  int newMode;
};
extern "C" int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                                     StartupInfo* startup);

std::vector<tamberlo::Bytes> argumentWords() {
  int argc = 0;
  char** argv = nullptr;
  char** environment = nullptr;
  StartupInfo startup{0};
  if (__getmainargs(&argc, &argv, &environment, 1, &startup) < 0 || !argv) return {};
  // The program's own name is not looked at.
  return std::vector<tamberlo::Bytes>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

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

int main() {
  std::vector<tamberlo::Bytes> words = argumentWords();
  processConsoleInput();
  tamberlo::removeTemporaryFilesOnConsoleEvents();

  tamberlo::WindowsFileSystem files;
  tamberlo::WindowsStandardOutput out;
  tamberlo::WindowsConsole screen(out.handle());
  tamberlo::ConsoleOut console(out, screen);
  tamberlo::endRun(tamberlo::run(words, files, console));
}
