#pragma once

// Writes the data chunk's bytes, and nothing else, to the output name,
// whole or not at all, telling the position of each block as it copies.

#include <optional>

#include "platform/files.h"
#include "riff/chunk_walk.h"
#include "riff/failure.h"
#include "riff/strip_events.h"

namespace tamberlo {

// Nothing when every data byte is in the file under outputName: made as
// place.name in place.directory when one is held (outputName then names it
// to the events alone), else at outputName as its path leads.
std::optional<Failure> extractDataChunk(FileSystem& files, BytesView outputName, const OutputPlace& place,
                                        DataChunk chunk, StripEvents& events);

}  // namespace tamberlo
