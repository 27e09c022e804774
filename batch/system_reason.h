#pragma once

// The system's reason for a failure, as the run's failing call left it.

#include "platform/bytes.h"

namespace tamberlo::batch {

struct SystemReason {
  int code = 0;  // 0: no system call failed
};

// Forgets whatever an earlier call left, before a file's run begins.
void clearSystemReason();
// What the calls of this thread left, taken right after a run failed.
SystemReason lastSystemReason();
// The system's own words for it: "Permission denied".
Bytes reasonText(SystemReason reason);

}  // namespace tamberlo::batch
