#pragma once

// A scratch file that a signal would leave behind is removed before the run
// dies of that signal. The directory descriptor and the name are laid out
// before the name exists, so that all the handler does is remove the name
// and raise the signal again.

#include <signal.h>

#include "platform/bytes.h"

namespace tamberlo {

// Makes every signal whose default action ends the process remove the armed
// name first; the process then dies of it as it would have. A signal that
// is ignored at start-up stays ignored. Called once, at start-up.
void removeScratchFileOnEndingSignals();

// Holds the ending signals back while a scratch name comes into being and is
// armed for removal, so that no signal falls between the two.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// The one name a signal removes: leaf in the directory of the descriptor.
// leaf holds no zero byte and fits a directory entry.
void armRemoval(int directory, const Bytes& leaf);
void disarmRemoval();

}  // namespace tamberlo
