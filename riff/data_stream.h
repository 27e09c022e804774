#pragma once

// The data chunk's bytes written to a stream as they are read, for a caller
// that pipes them on (tamberlo-batch -c): nothing to close or to name.

#include <optional>

#include "platform/standard_output.h"
#include "riff/chunk_walk.h"
#include "riff/failure.h"
#include "riff/strip_events.h"

namespace tamberlo {

// Nothing when every data byte has been handed to out.
std::optional<Failure> streamDataChunk(DataChunk chunk, StandardOutput& out, StripEvents& events);

}  // namespace tamberlo
