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
  // line's start, up to and including " bytes in ". Once frozen, only a
  // line in flight (between enter() and leave()) still updates it.
  void update(BytesView text);
  // Nothing more is updated: a signal is being handled.
  void freeze() { frozen_.store(true); }

  // The gate that every line of the report passes, so that the summary
  // said is the last line and counts every line before it: enter() before
  // a line is written, false (and nothing to leave) once the words are
  // due; leave() once it is. A handler cannot wait for a lock, so say()
  // closes the gate and waits for the line in flight, if any.
  bool enter();
  void leave() { writing_.fetch_sub(1); }
  // Between enter() and leave(): the batch's own summary is written, and a
  // signal from now on says nothing.
  void closeAfterSummary() {
    silent_.store(true);
    freeze();
  }
  // Whether a progress line of width columns is to be blanked first.
  void progressShown(std::size_t width) { progressWidth_.store(width); }

  // Writes "\r" and blanks over a progress line, the summary's start, the
  // seconds and "; ended by signal N" with a LF, once the line in flight is
  // written (waited for up to 1 s); nothing once the batch's own summary
  // is written (see closeAfterSummary). Async-signal-safe, given an out
  // whose write is.
  void say(StandardOutput& out, double seconds, int signal);

 private:
  struct Text {
    char bytes[160];
    std::size_t length = 0;
  };
  Text texts_[2];
  std::atomic<int> current_{-1};
  std::atomic<bool> frozen_{false};
  std::atomic<int> writing_{0};  // lines between enter() and leave()
  std::atomic<bool> silent_{false};
  std::atomic<std::size_t> progressWidth_{0};
};

// The text of a number, for a handler: into end-relative room, no
// allocation. Returns the digits' start.
char* digitsOf(std::uint64_t value, char* end);

}  // namespace tamberlo::batch
