#pragma once

// What happens while a file is stripped, as it happens: the walk's headers,
// the output's name, the position of each block. tamberlo draws each event
// as a console line; tamberlo-batch counts the bytes. Every event has a
// default that does nothing, so a caller takes only those it needs.

#include <cstdint>
#include <optional>

#include "platform/bytes.h"
#include "platform/files.h"
#include "riff/failure.h"
#include "riff/source_file.h"

namespace tamberlo {

struct DataChunk;

// What a caller makes of the data chunk that the walk has met.
struct Verdict {
  std::optional<Failure> failure;  // the file ends with it
  // The output already holds this data (a batch that resumes): the file
  // ends there, with nothing copied and nothing failed.
  bool alreadyDone = false;
  // Where the output goes when the caller holds its directory (a batch
  // under an output directory), held until the file ends; with none, at
  // the output name, as its path leads.
  OutputPlace place;
};

class StripEvents {
 public:
  virtual ~StripEvents() = default;

  // The form header is RIFF, of a size that fits, and of form type WAVE.
  virtual void waveHeaderFound() {}
  // A chunk header has been read; its size is not yet tested.
  virtual void chunkFound(const Field& /*id*/) {}
  // A chunk before the data chunk fits in the file, with size bytes of data
  // from source's position: the place for a caller to read the format chunk
  // as it passes. A caller that reads leaves the position as it found it.
  virtual void chunkPlaced(const Field& /*id*/, std::uint32_t /*size*/, SourceFile& /*source*/) {}
  // The walk has met the data chunk, and nothing of the output has been
  // touched yet: the place for a caller to read the format chunk, to make
  // and hold the output's directories, or to find that there is nothing to
  // do.
  virtual Verdict dataChunkMet(DataChunk& /*chunk*/) { return {}; }
  // The output has been prepared under this name, or has failed to be.
  virtual void outputNamed(BytesView /*outputName*/) {}
  // The copy begins.
  virtual void copyStarted() {}
  // A block is about to be copied from readPosition (the input's first byte
  // is 1); copied data bytes are in the output before it.
  virtual void blockStarting(std::uint64_t /*readPosition*/, std::uint64_t /*copied*/) {}
  // Every data byte is in the output, under its name.
  virtual void completed() {}
};

}  // namespace tamberlo
