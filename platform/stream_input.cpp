/*
 * Serves reads at rising offsets from a stream that cannot seek: readAt drops what lies before the
 * offset, and take moves the position both rely on.
 */
#include "platform/stream_input.h"

#include <cerrno>

namespace tamberlo {

std::size_t StreamInputFile::take(char* into, std::size_t count) {
  std::size_t got = std::fread(into, 1, count, stream_);
  position_ += got;
  if (got < count) {
    if (std::ferror(stream_)) {
      error_ = {"read", errno};
    } else {
      // The end: the length is known from now on.
      error_ = {"read", 0};
      length_ = position_;
    }
  }
  return got;
}

std::size_t StreamInputFile::readAt(std::uint64_t offset, char* into, std::size_t count) {
  if (offset < position_) {
    error_ = {"read", ESPIPE};
    return 0;
  }
  char dropped[4096];
  while (position_ < offset) {
    const std::uint64_t gap = offset - position_;
    // From position 0 to offset 5000, the gap goes in reads of 4096 and 904 bytes.
    const std::size_t asked = gap < sizeof dropped ? static_cast<std::size_t>(gap) : sizeof dropped;
    if (take(dropped, asked) < asked) return 0;
  }
  return take(into, count);
}

}  // namespace tamberlo
