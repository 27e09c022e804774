// Start-up and end of the process on Windows.

#include <windows.h>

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

// The system's own handling of control keys, the interrupt key among them,
// when standard input is a console.
void processConsoleInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
    SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
  }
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
