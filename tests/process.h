#pragma once

// The one way the tests start a process and collect what it writes: the
// tool itself, tmux, a program on a pseudo-terminal.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tamberlo::test {

// Forks, runs inChild in the child to set it up (its directory, its
// descriptors, its limits), then starts command there, found on PATH as a
// runner may be named without its directory. A child that cannot start the
// program ends with status 127.
pid_t startProcess(const std::vector<std::string>& command, const std::function<void()>& inChild);

struct Collected {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the process did not exit
  int signal = 0;   // the signal that ended the process, if one did
};

// Reads the descriptors given (-1 for none) until the process has ended and
// what it wrote before its end has been read, then reaps it and closes
// them. The end of the process, not the end of its output, ends the
// reading: a process it started that still holds them open, as Wine's
// services may, cannot hold the test.
Collected collectProcess(pid_t pid, int out, int err);

// Whether the process has ended within the time given, without reaping it.
bool endsWithin(pid_t pid, int milliseconds);

}  // namespace tamberlo::test
