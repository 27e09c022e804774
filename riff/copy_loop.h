#pragma once

// The copy of the data chunk's bytes, block by block, wherever they go: to
// the stripped file or, for tamberlo-batch -c, to standard output.

#include <cstddef>
#include <cstdint>

#include "platform/output.h"
#include "riff/source_file.h"
#include "riff/strip_events.h"

namespace tamberlo {

inline constexpr std::size_t CopyBlockSize = 32768;

// Where the copy puts each block.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // Puts count bytes from the source's position and moves the source past
  // them. block is room for CopyBlockSize bytes, for a sink that cannot copy
  // without it.
  virtual CopyResult put(SourceFile& source, std::size_t count, char* block) = 0;
};

// Copies size bytes from the source's position, telling events where each
// block begins; stops at the first block that falls short or is not put.
CopyResult copyData(SourceFile& source, std::uint32_t size, BlockSink& sink, StripEvents& events);

}  // namespace tamberlo
