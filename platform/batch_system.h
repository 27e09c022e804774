#pragma once

// What tamberlo-batch asks of the system beyond the files of one run: how
// many jobs it may run, its output directory, and whether its standard
// error is a terminal to draw a progress line on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/bytes.h"
#include "platform/standard_output.h"

namespace tamberlo {

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessors();

// Threads made from now on get a stack of the size a job needs, far below
// the system's default (8 MiB on Linux): under an address space limit
// (ulimit -v), stacks of the default size would take the room that the
// jobs' own memory needs.
void keepThreadStacksSmall();

// The most descriptors the process may have open (ulimit -n); 0 when there
// is no limit it can tell.
unsigned long descriptorLimit();

// How many descriptors below limit are open now: standard input, output and
// error, a list of names, and any the caller left open (a shell's process
// substitution among them), which take room that the jobs cannot have.
unsigned long descriptorsOpen(unsigned long limit);

// Makes the directory name unless one is there (its parents must be); 0,
// or the system's error.
int makeDirectory(BytesView name);

// Standard error, as the batch program's diagnostics go to it.
class StandardError final : public StandardOutput {
 public:
  std::size_t write(const char* data, std::size_t count) override;
  SystemError lastError() const override { return {call_.load(), code_.load()}; }

 private:
  void fail(const char* call, int code) {
    code_.store(code);
    call_.store(call);
  }
  // Atomic: the last words that a signal says are written here too, by
  // whichever thread it interrupts, maybe amid another thread's write.
  std::atomic<const char*> call_{nullptr};
  std::atomic<int> code_{0};
};

// The size of the regular file of that name; nothing for anything else.
std::optional<std::uint64_t> regularFileSize(BytesView name);

// True when standard output is a terminal.
bool standardOutputIsTerminal();
// True when standard error is a terminal.
bool standardErrorIsTerminal();
// The width of the terminal on standard error; 0 when it is not known.
int standardErrorColumns();

}  // namespace tamberlo
