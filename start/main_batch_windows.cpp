// Start-up and end of tamberlo-batch on Windows.

#include <windows.h>

#include <vector>

#include "batch/program.h"
#include "platform/batch_system.h"
#include "platform/windows/file_system.h"
#include "platform/windows/scratch_removal.h"
#include "platform/windows/standard_output.h"

// As for tamberlo: the C runtime's start-up replaces each wildcard pattern
// by the names that match it as it splits the command line into words.
extern "C" {
int _dowildcard = -1;
}

namespace {

using namespace tamberlo;
using namespace tamberlo::batch;

// What Ctrl-C, Ctrl-Break and a closed console window have the batch say.
// The system runs a console control handler on a thread of its own, the
// handlers in the reverse order of their registration: this one is
// registered first, so that it runs once the scratch file is removed.
LastWords* lastWordsOfRun = nullptr;
StandardError* errorOfRun = nullptr;
ULONGLONG startOfRun = 0;
volatile LONG ending = 0;

BOOL WINAPI sayLastWords(DWORD event) {
  InterlockedExchange(&ending, 1);
  if (lastWordsOfRun) {
    double seconds = static_cast<double>(GetTickCount64() - startOfRun) / 1000;
    // The signal numbers a POSIX shell would show: SIGINT for Ctrl-C, SIGHUP
    // for a closed console, SIGBREAK (21) for Ctrl-Break.
    int signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 1;
    lastWordsOfRun->say(*errorOfRun, seconds, signal);
  }
  return FALSE;  // the system's own handling then ends the process
}

bool endingTaken() { return ending != 0; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<Bytes> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  WindowsStandardOutput out;
  StandardError err;
  ProgramSystem system;
  system.makeFiles = [] { return std::make_unique<WindowsFileSystem>(); };
  system.out = &out;
  system.err = &err;
  // A console shows the bytes of the console's code page as glyphs, but
  // acts on the control bytes and, with virtual terminal processing, on
  // escape sequences: printable ASCII alone goes through as itself.
  if (standardErrorIsTerminal()) system.terminal = TerminalEncoding::eightBit;
  system.windowsNames = true;
  // The Windows file system removes one scratch file on a console event,
  // so one job at a time is whole or nothing.
  system.jobLimit = 1;
  system.armEnding = [&err](Report& report, bool quiet) {
    if (!quiet) {
      startOfRun = GetTickCount64();
      lastWordsOfRun = &report.lastWords();
      errorOfRun = &err;
    }
    SetConsoleCtrlHandler(sayLastWords, TRUE);
    removeScratchFileOnConsoleEvents();
    report.setEnding(endingTaken);
  };
  return runProgram(words, system);
}
