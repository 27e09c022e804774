// tamberlo-batch on POSIX systems: start-up, the backends, the ending
// signals, the program.

#include <ctime>

#include "batch/program.h"
#include "platform/batch_system.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/file_system.h"
#include "platform/posix/standard_output.h"
#include "start/startup.h"

namespace {

using namespace tamberlo;
using namespace tamberlo::batch;

// What a signal that ends the batch says before the process dies of it.
LastWords* lastWordsOfRun = nullptr;
StandardError* errorOfRun = nullptr;
struct timespec startOfRun {};

void sayLastWords(int signal) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = static_cast<double>(now.tv_sec - startOfRun.tv_sec) +
                   static_cast<double>(now.tv_nsec - startOfRun.tv_nsec) / 1e9;
  lastWordsOfRun->say(*errorOfRun, seconds, signal);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Bytes> words = startProcess(argc, argv);
  keepThreadStacksSmall();
  PosixStandardOutput out;
  StandardError err;
  ProgramSystem system;
  system.makeFiles = [] { return std::make_unique<PosixFileSystem>(); };
  system.out = &out;
  system.err = &err;
  if (standardErrorIsTerminal()) system.terminal = terminalEncoding();
  if (standardOutputIsTerminal()) system.outputTerminal = terminalEncoding();
  // The handlers stay for the whole run: every output in flight is removed
  // and the summary said, whenever a signal ends the batch.
  system.armEnding = [&err](Report& report, bool quiet) {
    if (!quiet) {
      clock_gettime(CLOCK_MONOTONIC, &startOfRun);
      lastWordsOfRun = &report.lastWords();
      errorOfRun = &err;
      setLastWords(sayLastWords);
    }
    report.setEnding(endingSignalTaken, holdEndingSignals, releaseEndingSignals);
    keepRemovalHandlersForWholeRun();
  };
  return runProgram(words, system);
}
