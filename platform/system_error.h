#pragma once

// Why a call of the platform layer failed, as the system said it, so that a
// report can name the cause: "could not be created" because openat met
// EACCES, not because the process ran out of descriptors.

#include "platform/bytes.h"

namespace tamberlo {

struct SystemError {
  // The system call that failed, by its own name ("openat", "linkat",
  // "write", "CreateFileA", ...); null when none did: nothing failed, or
  // the layer refused the step itself, before any call.
  const char* call = nullptr;
  // The error number that call left: errno on POSIX systems, GetLastError()
  // on Windows. 0 with a call named: the call returned without an error but
  // with less than was asked, as a read at an end of file that came early.
  // With no call: the error the system would have given for what the layer
  // refused (ENAMETOOLONG for a name no directory can hold), or 0 when there
  // is none (a call out of turn, an output name that has come to lead to
  // the input).
  int code = 0;
};

// The system's own words for the error, as strerror or FormatMessage give
// them ("Permission denied", "No space left on device"), without a line end.
// Safe to call from several threads at once.
Bytes reasonText(SystemError error);

}  // namespace tamberlo
