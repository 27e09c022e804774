#pragma once

// The summary that a signal ending the batch still writes: the counts of
// the files done so far, kept as text that a signal handler can write with
// one call, since it may neither take a lock nor format with the C library.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/standard_output.h"

namespace tamberlo::batch {

class LastWords {
 public:
  // Called under the report's lock, after every file: text is the summary
  // line's start, up to and including " bytes in ".
  void update(BytesView text);
  // Nothing more is updated: a signal is being handled.
  void freeze() { frozen_.store(true); }
  // Whether a progress line of width columns is to be blanked first.
  void progressShown(std::size_t width) { progressWidth_.store(width); }

  // Writes "\r" and blanks over a progress line, the summary's start, the
  // seconds and "; ended by signal N" with a LF. Async-signal-safe, given
  // an out whose write is.
  void say(StandardOutput& out, double seconds, int signal);

 private:
  struct Text {
    char bytes[160];
    std::size_t length = 0;
  };
  Text texts_[2];
  std::atomic<int> current_{-1};
  std::atomic<bool> frozen_{false};
  std::atomic<std::size_t> progressWidth_{0};
};

// The text of a number, for a handler: into end-relative room, no
// allocation. Returns the digits' start.
char* digitsOf(std::uint64_t value, char* end);

}  // namespace tamberlo::batch
