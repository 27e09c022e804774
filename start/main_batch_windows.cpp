// tamberlo-batch on Windows: start-up, the backends, the console events,
// the program.

#include <windows.h>

#include <vector>

#include "batch/program.h"
#include "platform/batch_system.h"
#include "platform/windows/file_system.h"
#include "platform/windows/scratch_removal.h"
#include "platform/windows/standard_output.h"
#include "start/startup.h"

namespace {

using namespace tamberlo;
using namespace tamberlo::batch;

// What Ctrl-C, Ctrl-Break and a closed console window have the batch say.
// The system runs a console control handler on a thread of its own, the
// handlers in the reverse order of their registration: this one is
// registered before the scratch files' removal, so that it runs once the
// files are gone, and after start-up's, which puts the console input back
// last of all.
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

// From the start of the removal, which runs first: a job that finishes
// meanwhile may find its file gone.
bool endingTaken() { return ending != 0 || consoleEventTaken(); }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Bytes> words = startProcess(argc, argv);
  WindowsStandardOutput out;
  StandardError err;
  ProgramSystem system;
  system.makeFiles = [] { return std::make_unique<WindowsFileSystem>(); };
  system.out = &out;
  system.err = &err;
  if (standardErrorIsTerminal()) system.terminal = terminalEncoding();
  if (standardOutputIsTerminal()) system.outputTerminal = terminalEncoding();
  system.windowsNames = true;
  // A console event removes every scratch file in flight: as many jobs as
  // on any other system are whole or nothing.
  static_assert(scratchFileLimit >= maximumJobs);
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
