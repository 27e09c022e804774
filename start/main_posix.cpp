// tamberlo on POSIX systems: start-up, the backends, the run, the end.

#include "cli/console_out.h"
#include "cli/run_sequence.h"
#include "platform/posix/console.h"
#include "platform/posix/file_system.h"
#include "platform/posix/standard_output.h"
#include "start/startup.h"

// Builds the terminal and the console over one shared output object, then passes what the run
// returns straight to endRun.
int main(int argc, char** argv) {
  // Must stay first: it fills any closed descriptor among 0 to 2 before another open could take
  // it.
  const std::vector<tamberlo::Bytes> words = tamberlo::startProcess(argc, argv);
  tamberlo::PosixFileSystem files;
  tamberlo::PosixStandardOutput out;
  tamberlo::PosixConsole terminal(out, tamberlo::terminalEncoding());
  tamberlo::ConsoleOut console(out, terminal);
  tamberlo::endRun(tamberlo::run(words, files, console));
}
