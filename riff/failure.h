#pragma once

// Why a file was not stripped, as the core hands it to the programs: the
// kind of failure and, where a call of the system failed, which call and
// its error. Each program words it its own way; nothing here is text.

#include "platform/system_error.h"

namespace tamberlo {

enum class FailureKind {
  notFound,                // no entry of the name counts
  riffHeaderNotFound,      // the input cannot be opened, or is no RIFF file
  illegalChunkSize,        // a size runs past the end of the file
  waveHeaderNotFound,      // a RIFF file of another form type
  dataChunkNotFound,       // the file ends before a data chunk
  dataChunkNotRead,        // the input failed or shrank while it was read
  notCreated,              // the output's name or directory cannot take it
  outputLeadsToInput,      // the output name is a link to the input, or another of its names
  notWritten,              // a write, the close or the naming failed
  outputDirectoryNotMade,  // a directory that the caller makes for the output
};

struct Failure {
  FailureKind kind = FailureKind::notFound;
  SystemError reason;  // no call: nothing of the system failed
};

}  // namespace tamberlo
