#include "riff/copy_loop.h"

namespace tamberlo {

CopyResult copyData(SourceFile& source, std::uint32_t size, BlockSink& sink, StripEvents& events) {
  // One block for the whole copy, made once; static so that it can never be
  // missing, and untouched where the system copies without it. One for each
  // thread, so that several copies may run at once.
  alignas(4096) static thread_local char block[CopyBlockSize];

  std::uint64_t copied = 0;
  for (;;) {
    // Told before the test so that the last position told is where the last
    // block begins, even when exactly one block remains.
    events.blockStarting(source.readPosition(), copied);
    const std::uint64_t remaining = size - copied;
    const std::size_t count = remaining > CopyBlockSize ? CopyBlockSize : static_cast<std::size_t>(remaining);
    if (count > 0) {
      CopyResult result = sink.put(source, count, block);
      if (result != CopyResult::copied) return result;
    }
    copied += count;
    if (copied == size) return CopyResult::copied;
  }
}

}  // namespace tamberlo
