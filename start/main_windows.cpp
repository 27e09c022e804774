// tamberlo on Windows: start-up, the backends, the run, the end.

#include <windows.h>

#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "platform/windows/console.h"
#include "platform/windows/file_system.h"
#include "platform/windows/scratch_removal.h"
#include "platform/windows/standard_output.h"
#include "start/startup.h"

// Sets up console event handling before any backend exists, then passes the run's result to
// endRun.
int main(int argc, char** argv) {
  const std::vector<tamberlo::Bytes> words = tamberlo::startProcess(argc, argv);
  // Follows startProcess because Windows calls the handler registered last first: scratch files go
  // before the console input mode, if start-up changed it, is put back.
  tamberlo::removeScratchFileOnConsoleEvents();

  tamberlo::WindowsFileSystem files;
  tamberlo::WindowsStandardOutput out;
  tamberlo::WindowsConsole screen(out.handle());
  tamberlo::ConsoleOut console(out, screen);
  tamberlo::endRun(tamberlo::run(words, files, console));
}
