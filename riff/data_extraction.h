#pragma once

// Writes the data chunk's bytes, and nothing else, to the output name,
// whole or not at all, telling the position of each block as it copies.

#include <optional>

#include "platform/files.h"
#include "riff/chunk_walk.h"
#include "riff/failure.h"
#include "riff/strip_events.h"

namespace tamberlo {

// Nothing when every data byte is in the file under outputName.
std::optional<Failure> extractDataChunk(FileSystem& files, BytesView outputName, DataChunk chunk,
                                        StripEvents& events);

}  // namespace tamberlo
