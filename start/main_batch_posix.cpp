// Start-up and end of tamberlo-batch on POSIX systems.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "batch/program.h"
#include "platform/batch_system.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/file_system.h"
#include "platform/posix/standard_output.h"

namespace {

using namespace tamberlo;
using namespace tamberlo::batch;

// As in tamberlo: a closed standard descriptor would be handed to the next
// file opened, and diagnostics would land in an output.
void keepStandardDescriptorsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDWR | O_NOCTTY) < 0) open("/", O_RDONLY | O_DIRECTORY);
  }
}

// How the terminal reads bytes, as the locale says to every program on it.
TerminalEncoding terminalEncoding() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return BytesView(value ? value : "");
  };
  return terminalEncodingOf(variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG"));
}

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
  keepStandardDescriptorsTaken();
  // A reader that goes away, or a file size limit, is a failed write,
  // reported like any other, not a death without a word.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  std::vector<Bytes> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  PosixStandardOutput out;
  StandardError err;
  ProgramSystem system;
  system.makeFiles = [] { return std::make_unique<PosixFileSystem>(); };
  system.out = &out;
  system.err = &err;
  if (standardErrorIsTerminal()) system.terminal = terminalEncoding();
  // The handlers stay for the whole run: every output in flight is removed
  // and the summary said, whenever a signal ends the batch.
  system.armEnding = [&err](Report& report, bool quiet) {
    if (!quiet) {
      clock_gettime(CLOCK_MONOTONIC, &startOfRun);
      lastWordsOfRun = &report.lastWords();
      errorOfRun = &err;
      setLastWords(sayLastWords);
    }
    report.setEnding(endingSignalTaken);
    keepRemovalHandlersForWholeRun();
  };
  return runProgram(words, system);
}
