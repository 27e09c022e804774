/*
 * Reads a run's failure from errno, so clearing, run and reading must share one thread.
 */
#include "batch/system_reason.h"

#include <cerrno>
#include <system_error>

namespace tamberlo::batch {

void clearSystemReason() { errno = 0; }

SystemReason lastSystemReason() { return SystemReason{errno}; }

Bytes reasonText(SystemReason reason) { return std::generic_category().message(reason.code); }

}  // namespace tamberlo::batch
