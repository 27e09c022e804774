// Start-up on POSIX systems.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "start/startup.h"

namespace tamberlo {

namespace {

// A descriptor among 0, 1 and 2 that is closed at start-up would be handed to
// the next file opened, and the console output or a diagnostic would land in
// the input or in a stripped file. Holding each with the null device keeps
// them taken.
void keepStandardDescriptorsTaken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one. Without a
    // null device the root directory serves: it can be neither read nor written
    // as a file.
    if (open("/dev/null", O_RDWR | O_NOCTTY) < 0) open("/", O_RDONLY | O_DIRECTORY);
  }
}

}  // namespace

std::vector<Bytes> startProcess(int argc, char** argv) {
  keepStandardDescriptorsTaken();
  // A reader that goes away must not end the run: the stripped file is the
  // result, not what is written to standard output. A file size limit is a
  // failed write, reported and cleaned up like a full disk, not a death
  // without a word. Every other signal keeps its disposition but while a
  // scratch file exists (see platform/posix/ending_signals.h).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  return std::vector<Bytes>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// Read from the environment, not through a locale database, which a
// statically linked program may not find.
TerminalEncoding terminalEncoding() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return BytesView(value ? value : "");
  };
  return terminalEncodingOf(variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG"));
}

}  // namespace tamberlo
