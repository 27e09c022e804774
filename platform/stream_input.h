#pragma once

// Standard input as the input of tamberlo-batch -c -: read once, front to
// back, as a pipe gives it.

#include <cstdio>

#include "platform/input_file.h"

namespace tamberlo {

// A stream read forward only: a read from further on drops the bytes
// before it, a read from before what has been read fails (ESPIPE), and its
// length is known once its end has been read.
class StreamInputFile final : public InputFile {
 public:
  // stream: open for reading raw bytes; not closed here.
  explicit StreamInputFile(std::FILE* stream) : stream_(stream) {}

  std::uint64_t length() const override { return length_; }
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) override;
  // A stream is no file of a directory: it has neither.
  FileIdentity identity() const override { return {}; }
  FileTime modified() const override { return {}; }
  bool streamed() const override { return true; }

 private:
  // Reads up to count bytes; fewer at the end or on a failure, which it keeps.
  std::size_t take(char* into, std::size_t count);

  std::FILE* stream_;
  std::uint64_t position_ = 0;
  std::uint64_t length_ = unknownLength;
};

}  // namespace tamberlo
