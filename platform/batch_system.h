#pragma once

// What tamberlo-batch asks of the system beyond the files of one run: how
// many jobs it may run, its output directory, the directories it walks
// (-r), standard input as a file (-c -), and whether its standard error is
// a terminal to draw a progress line on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/input_file.h"
#include "platform/standard_output.h"

namespace tamberlo {

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessors();

// Threads made from now on get a stack of the size a job needs, far below
// the system's default (8 MiB on Linux): under an address space limit
// (ulimit -v), stacks of the default size would take the room that the
// jobs' own memory needs.
void keepThreadStacksSmall();

// The most jobs an address space limit (ulimit -v) leaves room for: half of
// it for their threads' stacks and what each file takes, the rest for the
// batch's own; 0 when no such limit is set.
unsigned jobsTheAddressSpaceHolds();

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

// What an entry of a directory is in itself, a symbolic link not followed.
enum class TreeEntryKind { regular, directory, other };

struct TreeEntry {
  Bytes name;  // one part
  TreeEntryKind kind = TreeEntryKind::other;
};

// A directory of a walk, held while its entries are walked, so that each
// directory below it is entered from it, and never through a symbolic link.
class TreeDirectory {
 public:
  virtual ~TreeDirectory() = default;
  // Its entries but . and .., in the system's order; false, with why, when
  // reading it fails.
  virtual bool entries(std::vector<TreeEntry>& into, SystemError& why) = 0;
  // The directory leaf in it, refused when it is a symbolic link by now;
  // null, with why, when it cannot be opened.
  virtual std::unique_ptr<TreeDirectory> enter(BytesView leaf, SystemError& why) = 0;
};

// The start of a walk at name, its path followed as it leads (a link the
// user names is the user's): directory set when it is a directory opened;
// isDirectory false when it is no directory, or nothing is there.
struct TreeStart {
  bool isDirectory = false;
  std::unique_ptr<TreeDirectory> directory;
  SystemError error;  // why a directory could not be opened
};
TreeStart openTree(BytesView name);

// Standard input as a stream, its bytes as they are (no text mode).
std::unique_ptr<InputFile> standardInputStream();
bool standardInputIsTerminal();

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
