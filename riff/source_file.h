#pragma once

// The input file as the chunk walk and the data extraction read it: front
// to back in fields of four bytes through a buffer, with the read position
// kept here rather than in the system, so that stepping over chunk data
// costs nothing until the next header is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace tamberlo {

using Field = std::array<char, 4>;

inline BytesView view(const Field& field) { return {field.data(), field.size()}; }

// Every number of the layout is an unsigned 32-bit integer stored least
// significant byte first.
inline std::uint32_t littleEndian32(const Field& field) {
  std::uint32_t value = 0;
  for (std::size_t i = field.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(field[i]);
  }
  return value;
}

class SourceFile {
 public:
  static constexpr std::size_t bufferSize = 8192;
  // The first read of a file asks for what the headers of nearly every
  // file fit in: what is read and not used is copied for nothing, and a
  // batch of small files reads one header after another.
  static constexpr std::size_t firstReadSize = 1024;

  explicit SourceFile(std::unique_ptr<InputFile> file);

  // Reads four bytes. Bytes that are not there (at the end of the file, or
  // because reading failed) come back as zero bytes; the position moves only
  // by the bytes really read.
  Field readField();

  // Offset of the next byte to be read, counting from 0.
  std::uint64_t offset() const { return offset_; }
  // The same position counted from 1, as the console shows it.
  std::uint64_t readPosition() const { return offset_ + 1; }
  // unknownLength for a stream until its end has been read.
  std::uint64_t length() const { return file_->length(); }
  // The target may lie beyond the end of the file.
  void seek(std::uint64_t offset) { offset_ = offset; }

  // True when the file has bytes up to end (end <= its length). A stream is
  // read ahead to tell, and keeps the bytes from the position on when end
  // lies within a buffer of it; further on, those before end are dropped,
  // for a caller that reads nothing before end again.
  bool reaches(std::uint64_t end);

  // True once a read came up short of what the file's length promised: the
  // file failed, or shrank, after it was opened.
  bool readFailed() const { return readFailed_; }

  // Copies count bytes from the position to out and moves past them.
  CopyResult copyTo(Output& out, std::size_t count, char* block);
  // Reads count bytes from the position into into and moves past them;
  // false, and the position as it was, when fewer were there.
  bool readTo(char* into, std::size_t count);

  FileIdentity identity() const { return file_->identity(); }
  // When the file's data was last modified, as it was when it was opened.
  FileTime modified() const { return file_->modified(); }
  // Why the last read that fell short did.
  SystemError lastError() const { return file_->lastError(); }

 private:
  // Fills the buffer from the position for a stream: the bytes buffered
  // from it on are kept, and more read behind them.
  void refillStream();

  std::unique_ptr<InputFile> file_;
  std::uint64_t offset_ = 0;
  bool readFailed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferFill_ = 0;
};

}  // namespace tamberlo
